// The window-free side of the auto-path dialog: the rule that shortens the
// chosen directory for its label, the file systems its drive list offers, and
// the directory list's model (the way up to the root plus the subdirectories
// of the chosen directory).  Paths are bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/platform/mounts.h"

namespace korrimo {

// The label shows at most this many characters of a path's end.
inline constexpr std::size_t kLabel4Tail = 35;

// A path of more than 35 characters as "..." and its last 35 characters;
// a shorter one, or one of exactly 35, unchanged.
std::string Label4Text(const std::string& path);

// ---- the file systems ---------------------------------------------------
// The mount points of this system ("/" first; read from /proc/self/mounts, or
// just "/" when it cannot be read), on Windows its drives ("C:\\", ...).
std::vector<std::string> MountedFileSystems();

// The mount point of mounts that holds the absolute path dir: the longest one
// that is dir itself or one of its ancestors.
std::string MountHolding(const std::vector<std::string>& mounts, const std::string& dir);

// ---- paths ----------------------------------------------------------------
// Paths use the system's separator ("/"; "\\" on Windows, which takes "/"
// too) and its roots ("/"; "C:\\" or "\\\\server\\share\\" on Windows).

// The root of an absolute path; for any other the system's first root ("/";
// "C:\\" on Windows).
std::string RootDirectory(const std::string& path);

// path made absolute against base (itself absolute), with empty, "." and ".."
// components resolved by name and no trailing "/" (except "/" itself).
std::string NormalizePath(const std::string& path, const std::string& base);

// The directory above an absolute normalized path; "/" for "/".
std::string ParentDirectory(const std::string& path);

// The user's home directory ($HOME, else the password database; on Windows
// %USERPROFILE%); empty when none is known.
std::string HomeDirectory();

// ---- the directory list ----------------------------------------------------
struct DirListEntry {
  std::string path;   // the directory's full path
  std::string name;   // what the list shows: "/" for the root, else the last component
  int level = 0;      // 0 for the root, one more for each step down
  bool open = false;  // true for the chosen directory and the ones above it
};

// The entries of the list for the absolute normalized path: "/", each
// directory on the way down to path (path itself last of them, all open), then
// the subdirectories of path sorted by name.
std::vector<DirListEntry> DirListEntries(const std::string& path, std::vector<std::string> subdirs);

// What the dialog shows of one directory: its subdirectories and its regular
// files, both sorted by name.  Throws RuntimeError when it cannot be read.
struct DirContents {
  std::vector<std::string> subdirs;
  std::vector<std::string> files;
};
DirContents ReadDirectoryContents(const std::string& dir);

// Where the dialog opens for autoPath: the directory itself when it can be
// read; otherwise the nearest directory above it that can be; for an empty
// autoPath (or when not even "/" can be read) the home directory, else "/".
// A relative autoPath is taken against cwd.
std::string StartDirectory(const std::string& autoPath, const std::string& cwd, const std::string& home);

}  // namespace korrimo
