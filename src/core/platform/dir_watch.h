// Learns of files that come into a directory, from the operating system's
// change notifications (inotify), without listing the directory again.
#pragma once

#include <string>
#include <vector>

namespace korrimo::fs {

class DirectoryWatcher {
 public:
  // Watches dir for files created, moved in or closed after writing.  Where
  // notifications cannot be had (or dir is empty), Available() is false and
  // the caller lists the directory instead.
  explicit DirectoryWatcher(const std::string& dir);
  ~DirectoryWatcher();
  DirectoryWatcher(const DirectoryWatcher&) = delete;
  DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

  bool Available() const { return fd_ >= 0; }
  // Appends the names reported since the last call, without waiting.
  // Returns false when notifications were lost, so that the caller lists the
  // directory again.
  bool Take(std::vector<std::string>& names);

 private:
  int fd_ = -1;
};

}  // namespace korrimo::fs
