// Whole-file reads of regular files as bytes.
#pragma once

#include <cstddef>
#include <string>

namespace korrimo::fs {

struct FileStamp;
// Reads a whole regular file as bytes; anything else (a FIFO, a device, a
// directory) is refused with code 75 without waiting for it to open.  A
// missing file fails with code 53.  With a
// stamp, also gives the file's facts as they were when it was read (a file
// that grew while it was read gets a size that matches no later look).
std::string ReadFile(const std::string& name, FileStamp* stamp = nullptr);
// The same into a buffer the caller keeps from file to file, so that reading
// many files costs no new text each.
void ReadFileInto(const std::string& name, std::string& data, FileStamp* stamp = nullptr);
// The last n bytes of a file (fewer when it is shorter).
std::string ReadTail(const std::string& name, std::size_t n);

}  // namespace korrimo::fs
