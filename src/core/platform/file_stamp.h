// The facts that tell one file from another, and one state of a file from
// a later one: size, time of the last change, device and inode (on Windows
// the volume's serial number and the file index).
#pragma once

#include <cstdint>

namespace korrimo::fs {

struct FileStamp {
  std::int64_t size = -1;
  std::int64_t mtime_ns = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  bool operator==(const FileStamp&) const = default;
};

}  // namespace korrimo::fs
