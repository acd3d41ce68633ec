// Directories: the current one, making and writing them, the lock that lets
// one run at a time work in a folder, and listings.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korrimo::fs {

std::string CurrentDirectory();
void ChangeDirectory(const std::string& dir);
bool DirectoryExists(const std::string& path);
// True when the user may create files in the directory.
bool CanWriteDirectory(const std::string& dir);
// Creates a directory (POSIX mode 0700) unless it is there already.
void MakeDirectory(const std::string& dir);
// Creates a directory (POSIX mode 0700); false when the name is taken.
bool MakeNewDirectory(const std::string& dir);
// Removes a directory that is empty; fails for one that is not.
void RemoveEmptyDirectory(const std::string& dir);

// An exclusive advisory lock on a directory, held while the object lives:
// one run at a time works in a folder.  Other programs that take the same
// lock wait for it; the lock goes with the process, also when it is killed.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& dir);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  // Takes the lock if no one holds it; false when another holder has it.
  bool TryLock();
  // Waits until the lock is free and takes it.
  void Lock();

 private:
  std::string dir_;
#ifdef _WIN32
  void* handle_ = nullptr;  // the lock file that stands for the directory (files_win.cpp)
#else
  int fd_ = -1;
#endif
};

// Names of the regular files (not directories, not symbolic links) in dir.
std::vector<std::string> ListRegularFiles(const std::string& dir);
// The same names, handed one by one to take without a list of them all.
void ForEachRegularFile(const std::string& dir, const std::function<void(std::string_view name)>& take);
// Names of the directories in dir (symbolic links to directories included,
// "." and ".." left out), in the order the directory gives them.
std::vector<std::string> ListSubdirectories(const std::string& dir);

}  // namespace korrimo::fs
