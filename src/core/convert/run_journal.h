// The convert run's journal: what the run is about to make final, written
// down durably before it is done, so that a run cut short (killed, a power
// cut) is finished or undone by the next run and no submission is recorded
// twice or lost.
//
// The journal lies in the auto-path while a run writes its digest.  It is a
// sequence of records, each a whole state of the run, appended and synced; a
// record cut short by a crash fails its checksum and the one before it
// holds.  A state names the digest (name, device and inode), the length of
// its bytes that are final, and, while a group of files is being deleted,
// the digest's length with that group's records and the group's files (name,
// device, inode, size and time).
//
// The run keeps to this order, so that every crash leaves a state the next
// run can act on:
//   1. the journal is created with the digest's length as it is, and synced
//      with its directory entry, before any record reaches the digest;
//   2. a group's records are appended and the digest synced;
//   3. the group's state is appended to the journal and synced;
//   4. the group's files are deleted and the directory synced;
//   5. at the run's end the journal is removed.
// The next run finds the journal: when the digest (the same file) holds the
// group's records, it deletes what is left of the group's files (those still
// unchanged) and cuts the digest after the group; otherwise it cuts the
// digest back to the length before the group and leaves the files.  Either
// way what lies beyond in the digest (records whose files were never
// deleted) is cut off, and doing it twice does no harm.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/errors.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"

namespace korrimo {

// The journal's name in the auto-path, and the beginning of every name the
// convert run gives its own files there (no filter takes them).
inline constexpr const char* kJournalName = ".korrimo-convert.journal";
inline constexpr const char* kConvertFilePrefix = ".korrimo-convert.";
inline constexpr std::size_t kEndBytes = 64;

struct JournalEntry {
  std::string name;
  fs::FileStamp stamp;
};

struct JournalState {
  std::string digest;
  std::uint64_t digestDev = 0;
  std::uint64_t digestIno = 0;
  std::int64_t committed = 0;  // the digest's bytes that are final
  std::int64_t after = 0;      // with the group's records; == committed when there is no group
  // The digest's last bytes before `committed` and before `after` (at most
  // kEndBytes each): a file that took the digest's name and, by chance, its
  // inode number shows other bytes there, and is not cut.
  std::string committedEnd;
  std::string afterEnd;
  std::vector<JournalEntry> group;
};

std::string EncodeJournalRecord(const JournalState& state);
// The last whole record of a journal; nothing when there is none.
std::optional<JournalState> LastJournalRecord(std::string_view bytes);

// A file the run will not write into or trust, named in plain words for the
// message: a link, a folder, a FIFO, another user's file, a file with a
// second name.
// Its subject is the file's full name, its cause the reason in a sentence.
class RefusedFile : public RuntimeError {
 public:
  RefusedFile(const std::string& path, const std::string& why) : RuntimeError(err::kPathFileAccess, path, why) {}
};

// Throws RefusedFile unless the facts are those of the user's own regular
// file with one name (or of no file at all).
void RequireOwnSingleFile(const std::string& name, const fs::EntryFacts& facts);

class RunJournal {
 public:
  RunJournal() = default;
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Creates the journal (a new file, never through a link) with the first
  // state, and makes both durable with the journal's directory entry.
  void Begin(const JournalState& state);
  // Appends a state and makes it durable.
  void Record(const JournalState& state);
  bool Started() const { return out_ != nullptr; }
  // Closes the journal and removes it: the run left nothing to finish.
  // Where it cannot be removed, it is given the state ifItStays.
  void Remove(const JournalState& ifItStays) noexcept;
  // Gives the journal its last state and closes it: the run leaves
  // something for the next one to finish (a file under its private name).
  void Keep(const JournalState& last) noexcept;

 private:
  std::unique_ptr<fs::OutputFile> out_;
};

// Finishes or undoes what a run that was cut short left behind, as its
// journal says (see above), in the current directory; the caller holds the
// folder's lock.  A file of the group is deleted only while it is still the
// one that was recorded and no writer holds it (quiet: as for the run).  A
// journal that is not the user's own file is refused (RefusedFile).
void RecoverInterruptedRun(std::chrono::milliseconds quiet);

// True when a file of the current directory still has the private name it
// was given for its last look before its delete, beside its name or in a
// private folder of the run's deleters.
bool AnyLeftUnderPrivateName();

}  // namespace korrimo
