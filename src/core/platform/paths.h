// Paths as text: separators, roots, joining and cutting, and the places the
// program starts from (its own folder, the user's home).  Paths are UTF-8 on
// Windows too.
#pragma once

#include <cstddef>
#include <string>

namespace korrimo::fs {

// "/" on POSIX systems; "\\" on Windows, which takes "/" as well.
// On Windows a path may also begin with a drive and no separator ("C:x",
// relative to that drive's current folder), which joining and cutting keep.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr bool kDrivePrefixes = true;
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
#else
inline constexpr char kPathSeparator = '/';
inline constexpr bool kDrivePrefixes = false;
inline bool IsPathSeparator(char c) { return c == '/'; }
#endif
// The length of the path's root: 1 for "/..." on POSIX systems; on Windows 3
// for "C:\\...", 2 for "C:" alone, and the whole "\\\\server\\share\\" of a
// network path; 0 for a relative path.
std::size_t RootLength(const std::string& path);
inline bool IsAbsolutePath(const std::string& path) {
#ifdef _WIN32
  return RootLength(path) > 2 || (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]));
#else
  return RootLength(path) > 0;
#endif
}
std::string JoinPath(const std::string& dir, const std::string& name);
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);
// The directory that holds the running executable, without a trailing "/".
std::string ApplicationDirectory();
// The user's home directory ($HOME or the password database; %USERPROFILE%
// on Windows); empty when none is known.
std::string HomeDirectory();

}  // namespace korrimo::fs
