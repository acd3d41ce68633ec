// The errors a disk really gives, and the code a message shows for each.
#pragma once

#include <cerrno>

namespace korrimo::test {

inline constexpr int kDiskErrors[] = {ENOSPC, EIO, EACCES, EROFS};

// Disk full 61, device I/O 57, path/file access 75, permission denied 70 (75
// when a new file could not be created in its directory).
inline int ExpectedCode(int errnum, bool creating) {
  switch (errnum) {
    case ENOSPC: return 61;
    case EIO: return 57;
    case EROFS: return 75;
    case EACCES: return creating ? 75 : 70;
    default: return -1;
  }
}

}  // namespace korrimo::test
