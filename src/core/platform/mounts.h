// The tops of the file systems, for the auto-path dialog's drive list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korrimo {

// The mount points of a mounts table (the format of /proc/self/mounts: device,
// mount point with \ooo escapes, type, ...).  Kernel pseudo file systems and
// everything below /proc and /sys are left out, each mount point appears once,
// "/" comes first and the others follow sorted by name.  "/" is always there.
std::vector<std::string> ParseMountPoints(std::string_view mountsTable);

namespace fs {
// The tops of this system's file systems: on Linux the mount points of
// /proc/self/mounts (just "/" when it cannot be read), on Windows the drives
// that GetLogicalDriveStringsW names ("C:\\", "D:\\", ...).
std::vector<std::string> FileSystemRoots();
}  // namespace fs

}  // namespace korrimo
