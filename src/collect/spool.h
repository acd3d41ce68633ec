// The message a delivery agent hands on through standard input, kept where
// it can be read more than once (to find its formposts, then to pass it on
// as a mail filter) without holding it in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korrimo::collect {

// Why the message in the file open on fd, from offset start to offset end
// (-1: the file's end), is too heavy for the MIME parser, which holds header
// lines (of the message and of each part) in memory and ends the process
// when it cannot: a header block larger than kMaxHeaderBlock bytes, or more
// than kMaxParts header blocks.  "" when it may be parsed.  A part's content
// is never held by the parser, whatever its size.
inline constexpr std::int64_t kMaxHeaderBlock = 16 << 20;
inline constexpr std::int64_t kMaxParts = 50000;
std::string WhyTooHeavyToParse(int fd, std::int64_t start, std::int64_t end = -1);

class SpooledMessage {
 public:
  // Takes the message from fd: fd itself, from its current offset, when it
  // is a regular file; otherwise a copy in an unlinked temporary file in
  // tmpDir (no file is left behind, whatever ends the process).  Throws
  // RuntimeError when the copy cannot be made (tmpDir full, gone).
  SpooledMessage(int fd, const std::string& tmpDir);
  ~SpooledMessage();
  SpooledMessage(const SpooledMessage&) = delete;
  SpooledMessage& operator=(const SpooledMessage&) = delete;

  int Fd() const { return fd_; }
  std::int64_t Start() const { return start_; }

  // Writes the message to out byte for byte, with the header line (given
  // without its line end) put before its first header line: after an mbox
  // "From " line when the message begins with one, ended as that line is
  // (CR LF or LF).  An empty header writes the message unchanged.  Throws
  // RuntimeError when out takes no more.
  void WriteTo(int out, const std::string& header) const;
  // The content key of the message as it came; in one reading, with
  // withHeader, also that of what WriteTo() writes with this header.
  std::string Key(const std::string& header = {}, std::string* withHeader = nullptr) const;

  // See WhyTooHeavyToParse above.
  std::string WhyTooHeavyToParse() const { return collect::WhyTooHeavyToParse(fd_, start_); }

 private:
  // Hands the bytes WriteTo() writes to take, a piece at a time.
  // (The header line comes as a piece of its own, told by the flag.)
  void Emit(const std::string& header, const std::function<void(std::string_view, bool)>& take) const;

  int fd_ = -1;
  bool own_ = false;
  std::int64_t start_ = 0;
};

}  // namespace korrimo::collect
