// Reading an mbox file as the mail programs that share it expect: under the
// locks Debian's delivery agents and mail readers take (an fcntl lock on the
// file, then the dot-lock FILE.lock beside it), one message after another,
// each given only once it is complete.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace korrimo::collect {

// A wait as the collector reports it: "60 s", "0.3 s".
std::string SecondsText(std::chrono::milliseconds wait);

// A message of the mbox: its place in the file, from after its From_ line
// to before the empty line that parts it from the next, and its bytes when
// it is small enough to be held whole (kHeldWhole); a larger one is read
// from the file (MboxReader::Fd()) where it stands.
struct MboxEntry {
  static constexpr std::int64_t kHeldWhole = 1 << 20;
  std::string bytes;
  bool held = false;  // bytes holds the message
  std::int64_t start = 0;
  std::int64_t end = 0;
  int index = 0;  // 1 for the file's first message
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
  // The file, open for reading (the reader's own).
  int Fd() const { return fd_; }

 private:
  // Up to n bytes of the file at offset at (fewer at its end), read through
  // a window of the file that never holds more than about a mebibyte more
  // than n: the file is never held whole, nor a message.
  std::string_view View(std::int64_t at, std::size_t n);
  void Load(std::int64_t at, std::size_t n);
  bool At(std::int64_t at, std::string_view s) { return at >= 0 && View(at, s.size()) == s; }
  // The file ends exactly at offset at.
  bool EndsAt(std::int64_t at) { return at > 0 && View(at - 1, 2).size() == 1; }
  // The offset of the first needle at or after from; -1 when the file ends
  // before one.
  std::int64_t Find(std::int64_t from, std::string_view needle);
  std::int64_t FindSeparator(std::int64_t from);  // the "\n" before "From " after an empty line, or -1
  // The value of a Content-Length field in the header line [line, lineEnd),
  // or -1 when that line is no such field; -2 when it is one whose value is
  // not a number.
  std::int64_t ContentLength(std::int64_t line, std::int64_t lineEnd);

  std::string path_;
  std::string lockPath_;
  int fd_ = -1;
  bool dotLocked_ = false;
  std::chrono::steady_clock::time_point touched_;  // when the dot-lock's time was last set
  std::string window_;          // the file's bytes from windowAt_ on
  std::int64_t windowAt_ = 0;
  std::int64_t fileEnd_ = -1;   // where the file ended when it was read to its end
  std::int64_t pos_ = 0;        // where the next message's From_ line starts
  bool started_ = false;
  bool incomplete_ = false;
  int index_ = 0;
};

}  // namespace korrimo::collect
