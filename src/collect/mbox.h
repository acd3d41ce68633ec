// Reading an mbox file as the mail programs that share it expect: under the
// locks Debian's delivery agents and mail readers take (an fcntl lock on the
// file, then the dot-lock FILE.lock beside it), one message after another,
// each given only once it is complete.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace korrimo::collect {

// A wait as the collector reports it: "60 s", "0.3 s".
std::string SecondsText(std::chrono::milliseconds wait);

struct MboxEntry {
  std::string bytes;  // after its From_ line, less the empty line that parts it from the next
  int index = 0;      // 1 for the file's first message
};

class MboxReader {
 public:
  // Opens the file read only and takes its locks, waiting at most lockWait
  // for a program that holds them; throws RuntimeError (75, saying who holds
  // it) when the wait ends, or the open's failure.  Where the folder cannot
  // take a dot-lock (a mail spool the user may not write), the fcntl lock
  // alone is taken.
  MboxReader(const std::string& path, std::chrono::milliseconds lockWait);
  ~MboxReader();  // gives both locks back
  MboxReader(const MboxReader&) = delete;
  MboxReader& operator=(const MboxReader&) = delete;

  // The next complete message; false at the end.  A message is complete
  // when a From_ line after an empty line follows it, when its
  // Content-Length (where that is consistent: the body ends there at the
  // file's end or before such a From_ line) has all come, or when the file
  // ends with the empty line a writer puts after the last message.
  // Reading failures throw RuntimeError.
  bool Next(MboxEntry& message);
  // True when the reading ended at a last message that is not complete yet.
  bool LeftIncomplete() const { return incomplete_; }

 private:
  bool Fill(std::size_t end);  // reads until buf_ holds `end` bytes or the file ended
  std::size_t FindSeparator(std::size_t from);  // index of the "\n" before "From ", or npos

  std::string path_;
  std::string lockPath_;
  int fd_ = -1;
  bool dotLocked_ = false;
  std::string buf_;  // the file's bytes from base_ on
  std::uint64_t base_ = 0;
  std::size_t pos_ = 0;  // where the next message's From_ line starts, in buf_
  bool eof_ = false;
  bool started_ = false;
  bool incomplete_ = false;
  int index_ = 0;
};

}  // namespace korrimo::collect
