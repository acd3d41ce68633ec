// Learns of files that come into a directory, from the operating system's
// change notifications (inotify; ReadDirectoryChangesW on Windows,
// dir_watch_win.cpp), without listing the directory again.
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

  bool Available() const;
  // Appends the names reported since the last call, without waiting.
  // Returns false when notifications were lost, so that the caller lists the
  // directory again.
  bool Take(std::vector<std::string>& names);

 private:
  std::string dir_;
#ifdef _WIN32
  struct Pending;  // the directory's handle and the outstanding request
  Pending* pending_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace korrimo::fs
