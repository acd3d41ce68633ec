/*
 * Gathers characters into partial_ until a line feed completes a line, then passes the line on
 * through Line. Each line goes to the stream first; before Open it is also queued in early_,
 * afterwards it is stamped and appended to the file, which is turned over first if the entry would
 * not fit. An fd_ of -1 after Open means that lines reach the stream alone.
 */
#include "collect/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/platform/errors.h"

namespace korrimo::collect {
namespace {

int OpenLog(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return std::string(text, n) + " [" + std::to_string(::getpid()) + "] ";
}

}  // namespace

LoggedLines::~LoggedLines() {
  // A last line without its line feed is still reported, so this must come before the close.
  if (!partial_.empty()) Line(partial_ + "\n");
  if (fd_ >= 0) ::close(fd_);
}

void LoggedLines::Open(const std::string& path) {
  opened_ = true;
  path_ = path;
  fd_ = OpenLog(path);
  if (fd_ < 0) {
    const int e = errno;
    early_.clear();
    // With opened_ set and fd_ negative, this note goes to the stream only and is not queued.
    Line("korrimo-collect: note: cannot write the log " + path + ": " + DescribeCode(CodeFromErrno(e)) + "\n");
    return;
  }
  // These lines get the time of Open, not the time they were written.
  for (const std::string& line : early_) ToLog(line);
  early_.clear();
}

int LoggedLines::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  const char ch = static_cast<char>(c);
  xsputn(&ch, 1);
  return c;
}

std::streamsize LoggedLines::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) {
    partial_ += s[i];
    if (s[i] == '\n') {
      std::string line;
      line.swap(partial_);
      Line(line);
    }
  }
  return n;
}

int LoggedLines::sync() {
  err_.flush();
  return 0;
}

void LoggedLines::Line(const std::string& line) {
  err_ << line;
  err_.flush();
  if (!opened_) {
    early_.push_back(line);
  } else if (fd_ >= 0) {
    ToLog(line);
  }
}

void LoggedLines::ToLog(const std::string& line) {
  const std::string entry = Stamp() + line;
  Rotate(entry.size());
  if (fd_ < 0) return;
  // One write a line: with O_APPEND, the lines of collectors running at the
  // same time do not mix.
  (void)!::write(fd_, entry.data(), entry.size());
}

void LoggedLines::Rotate(std::size_t adding) {
  struct stat st {};
  // An entry of 76 bytes still fits a log of 1048500 bytes; one of 77 turns it over.
  if (::fstat(fd_, &st) != 0 || static_cast<std::size_t>(st.st_size) + adding <= kLogLimit) return;
  // One collector at a time turns the log over; one that finds it turned
  // over already (the name no longer names its file) just reopens it.
  ::flock(fd_, LOCK_EX);
  struct stat now {};
  if (::stat(path_.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
    const std::string old = path_ + ".old";
    ::rename(path_.c_str(), old.c_str());
  }
  ::close(fd_);
  fd_ = OpenLog(path_);
}

}  // namespace korrimo::collect
