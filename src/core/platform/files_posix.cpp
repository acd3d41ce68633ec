// The POSIX side of the file services that callers outside the platform layer
// need beyond reading and writing: links, permissions, directories, home.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/errors.h"
#include "platform/files.h"

namespace korrimo::fs {

std::size_t RootLength(const std::string& path) { return !path.empty() && path.front() == '/' ? 1 : 0; }

std::string HomeDirectory() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

std::string LinkTarget(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  char buf[PATH_MAX];
  if (::realpath(name.c_str(), buf) == nullptr) return name;  // a dangling link
  return buf;
}

int FilePermissions(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

void CheckWritable(const std::string& name) {
  if (::access(name.c_str(), W_OK) != 0) ThrowErrno(errno, name);
}

bool CanWriteDirectory(const std::string& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; }

void MakeDirectory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno(errno, dir);
}

}  // namespace korrimo::fs
