// Writing formposts into the auto-path so that nothing is ever torn or
// overwritten: each goes to a temporary file whose name the filter "form*"
// never matches, is synced, then linked to the first free formpost name
// (link never replaces a file; a name taken meanwhile makes it try the next
// one), the directory synced and the temporary name removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/reserved_names.h"
#include "core/platform/errors.h"

namespace korrimo::fs {
class OutputFile;
}

namespace korrimo::collect {

// The prefix of the temporary files: "." and a name the filter "form*" never
// matches (and the convert run never converts, whatever its filter).  A
// delivery recorded in the memory stages its files as "<prefix>p<pid>.<n>",
// one on standard input as "<prefix><pid>.<n>".
inline constexpr const char* kTempPrefix = kCollectorTempPrefix;

// What a formpost leaves free on the auto-path's disk: the convert run
// writes a formpost's record into the digest before it deletes the file,
// and a record takes up to about twice the formpost's bytes (each "&"
// becomes a line end, each "=" a colon and a blank), so that much must stay
// free for it, and a mebibyte more for the records' own lines and the file
// system's blocks.
inline constexpr std::uint64_t kDigestRoomFixed = 1 << 20;
std::uint64_t DigestRoom(std::uint64_t formpostBytes);

class Deliverer {
 public:
  // dir is the auto-path.  Lists it once: the formpost names already taken,
  // and the temporary files of collectors that ended without cleaning up
  // (killed), which it removes: those of deliveries on standard input, and
  // with recorded those of deliveries recorded in the memory too, unless keep
  // names them (only the holder of the memory's lock may tell that one was
  // not under way).
  explicit Deliverer(std::string dir, bool recorded = false, const std::set<std::string>& keep = {});
  ~Deliverer();

  // Writes bytes into a new temporary file and syncs it; gives its path.
  // Refused (61) when less than DigestRoom(bytes) would stay free after it.
  // Failures throw RuntimeError and leave no file behind.
  std::string Stage(std::string_view bytes, bool recorded);
  // Keeps bytes for a temporary file of a delivery recorded in the memory,
  // written by WriteDeferred(); refused (61) as Stage() is.
  void Defer(std::string bytes);
  std::size_t Deferred() const { return deferred_.size(); }
  // Forgets what Defer() kept after the first `keep`.
  void DropDeferred(std::size_t keep) {
    if (keep < deferred_.size()) deferred_.resize(keep);
  }
  // Writes and syncs every file Defer() kept, several at once (a journalling
  // file system then commits them together), and gives their paths in the
  // order they were kept.  A failure keeps the files before the first one
  // that failed (their number is given back), removes the others and is
  // put into failure.
  std::size_t WriteDeferred(std::vector<std::string>& temps, std::optional<RuntimeError>& failure);
  // Gives a staged file the first free formpost name; gives that name.
  std::string Link(const std::string& temp);
  // Makes the names linked since the last call durable.
  void SyncDirectory();
  // Stage, Link and the removal of the temporary name in one.
  std::string Write(std::string_view bytes);
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  std::set<unsigned> taken_;  // formpost places the listing showed or a link found taken
  unsigned next_ = 0;         // no place before this one is free
  void Reserve(std::uint64_t bytes);  // the room check of Stage()
  std::string MakeTemp(std::string_view bytes, bool recorded);
  std::atomic<unsigned> temps_{0};
  std::vector<std::string> deferred_;
  std::string stem_[2];            // the temporary names' start, without and with "p"
  std::uint64_t roomKnown_ = 0;    // free bytes at the last look, less what was staged since
  unsigned stagedSinceLook_ = 0;
  class SyncCrew;
  std::unique_ptr<SyncCrew> crew_;
};

// Removes a temporary name; the file stays under the formpost name it was
// linked to.
void RemoveTemp(const std::string& temp);

}  // namespace korrimo::collect
