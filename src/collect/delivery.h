// Writing formposts into the auto-path so that nothing is ever torn or
// overwritten: each goes to a temporary file whose name the filter "form*"
// never matches, is synced, then linked to the first free formpost name
// (link never replaces a file; a name taken meanwhile makes it try the next
// one), the temporary name is removed and the directory synced.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/convert_run.h"

namespace korrimo::collect {

// The prefix of the temporary files: "." and a name the filter "form*" never
// matches (and the convert run never converts, whatever its filter).
inline constexpr const char* kTempPrefix = kCollectorTempPrefix;

class Deliverer {
 public:
  // dir is the auto-path.  Removes temporary files that collectors which
  // ended without cleaning up (killed) left there.
  explicit Deliverer(std::string dir);

  // Writes bytes as a new formpost file and gives its bare name.  The file
  // is synced; the directory entry becomes durable with SyncDirectory().
  // Failures throw RuntimeError and leave no file behind.
  std::string Write(std::string_view bytes);
  // Makes the names written since the last call durable.
  void SyncDirectory();
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  unsigned next_ = 0;  // no name before this one was free the last time
  unsigned temps_ = 0;
};

}  // namespace korrimo::collect
