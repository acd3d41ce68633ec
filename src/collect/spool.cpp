#include "collect/spool.h"

#include "collect/keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/platform/errors.h"

namespace korrimo::collect {
namespace {

constexpr std::size_t kPiece = 1 << 16;

void WriteAll(int fd, const char* data, std::size_t size, const std::string& what) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, what);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

ssize_t ReadAt(int fd, char* buf, std::size_t size, std::int64_t at) {
  for (;;) {
    const ssize_t n = ::pread(fd, buf, size, at);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int OpenUnlinked(const std::string& dir) {
#ifdef O_TMPFILE
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Some file systems have no unnamed files; a named one unlinked at once.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) ThrowErrno(errno, dir, FileOp::kCreate);
#endif
  std::string name = dir + "/korrimo-collect-message.XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) ThrowErrno(errno, dir, FileOp::kCreate);
  ::unlink(name.c_str());
  return named;
}

}  // namespace

SpooledMessage::SpooledMessage(int fd, const std::string& tmpDir) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0) {
      fd_ = fd;
      start_ = at;
      return;
    }
  }
  const std::string dir = tmpDir.empty() ? "/tmp" : tmpDir;
  fd_ = OpenUnlinked(dir);
  own_ = true;
  const std::string what = "the copy of the message in " + dir;
  try {
    char buf[kPiece];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowErrno(errno, "standard input");
      }
      WriteAll(fd_, buf, static_cast<std::size_t>(n), what);
    }
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

SpooledMessage::~SpooledMessage() {
  if (own_) {
    ::close(fd_);
  } else {
    // Read through, as a delivery agent that hands over a file may check.
    ::lseek(fd_, 0, SEEK_END);
  }
}

void SpooledMessage::Emit(const std::string& header, const std::function<void(std::string_view, bool)>& take) const {
  char buf[kPiece];
  std::int64_t at = start_;
  if (!header.empty()) {
    // The header goes after the From_ line and is ended as the first header
    // line is, so that the message keeps one line-end style.
    ssize_t n = ReadAt(fd_, buf, sizeof buf, at);
    if (n < 0) ThrowErrno(errno, "the copy of the message");
    std::string_view head(buf, static_cast<std::size_t>(n));
    std::size_t insert = 0;
    if (head.rfind("From ", 0) == 0) {
      const std::size_t lf = head.find('\n');
      insert = lf == std::string_view::npos ? head.size() : lf + 1;
    }
    const std::size_t lf = head.find('\n', insert);
    const bool crlf = lf != std::string_view::npos && lf > insert && head[lf - 1] == '\r';
    take(std::string_view(buf, insert), false);
    take(header + (crlf ? "\r\n" : "\n"), true);
    at += static_cast<std::int64_t>(insert);
  }
  for (;;) {
    const ssize_t n = ReadAt(fd_, buf, sizeof buf, at);
    if (n == 0) return;
    if (n < 0) ThrowErrno(errno, "the copy of the message");
    take(std::string_view(buf, static_cast<std::size_t>(n)), false);
    at += n;
  }
}

void SpooledMessage::WriteTo(int out, const std::string& header) const {
  const std::string what = "standard output";
  Emit(header, [&](std::string_view piece, bool) { WriteAll(out, piece.data(), piece.size(), what); });
}

std::string SpooledMessage::Key(const std::string& header, std::string* withHeader) const {
  ContentKeyBuilder plain, headed;
  Emit(header, [&](std::string_view piece, bool isHeader) {
    if (!isHeader) plain.Feed(piece);
    if (withHeader) headed.Feed(piece);
  });
  if (withHeader) *withHeader = headed.Finish();
  return plain.Finish();
}

std::string WhyTooHeavyToParse(int fd, std::int64_t start, std::int64_t end) {
  // Header blocks begin at the top and after each line that begins with
  // "--" (a boundary, or what may be taken for one) and end at an empty
  // line.
  char buf[kPiece];
  std::int64_t at = start;
  bool inHeader = true;
  std::int64_t block = 0;
  std::int64_t blocks = 1;
  std::size_t lineLength = 0;  // of the line so far, less carriage returns, counted up to 2
  char first[2] = {0, 0};      // the line's first two bytes other than carriage returns
  for (;;) {
    const std::size_t want = end < 0 ? sizeof buf : static_cast<std::size_t>(std::min<std::int64_t>(end - at, sizeof buf));
    if (want == 0) break;
    const ssize_t n = ReadAt(fd, buf, want, at);
    if (n <= 0) break;
    at += n;
    // A line at a time: its first two bytes other than carriage returns,
    // and its length while in a header block.
    const std::size_t got = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < got;) {
      const char* lf = static_cast<const char*>(std::memchr(buf + i, '\n', got - i));
      const std::size_t lineEnd = lf ? static_cast<std::size_t>(lf - buf) : got;
      for (std::size_t j = i; j < lineEnd && lineLength < 2; ++j)
        if (buf[j] != '\r') first[lineLength++] = buf[j];
      if (inHeader) {
        block += static_cast<std::int64_t>(lineEnd - i) + (lf ? 1 : 0);
        if (block > kMaxHeaderBlock) return "a header block of more than " + std::to_string(kMaxHeaderBlock >> 20) + " MiB";
      }
      if (!lf) break;
      if (inHeader && lineLength == 0) inHeader = false;
      if (lineLength >= 2 && first[0] == '-' && first[1] == '-') {
        inHeader = true;
        block = 0;
        if (++blocks > kMaxParts) return "more than " + std::to_string(kMaxParts) + " parts";
      }
      lineLength = 0;
      i = lineEnd + 1;
    }
  }
  return {};
}

}  // namespace korrimo::collect
