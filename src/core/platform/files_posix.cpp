// The POSIX side of the file services that callers outside the platform layer
// need beyond reading and writing: roots, the home directory, directories.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/paths.h"

namespace korrimo::fs {

std::size_t RootLength(const std::string& path) { return !path.empty() && path.front() == '/' ? 1 : 0; }

std::string HomeDirectory() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

bool CanWriteDirectory(const std::string& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; }

void MakeDirectory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno(errno, dir);
}

}  // namespace korrimo::fs
