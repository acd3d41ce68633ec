#include "collect/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <cstring>

#include "core/platform/errors.h"
#include "core/platform/file_facts.h"

namespace korrimo::collect {
namespace {

// What a file at the log's name is when it is no regular file of the user's
// own, in words after its name; "" when it may be the log.
std::string WhatStandsThere(const struct stat& st) {
  fs::EntryFacts facts;
  facts.kind = S_ISREG(st.st_mode)    ? fs::EntryFacts::Kind::kRegular
               : S_ISLNK(st.st_mode)  ? fs::EntryFacts::Kind::kLink
               : S_ISDIR(st.st_mode)  ? fs::EntryFacts::Kind::kDirectory
               : S_ISFIFO(st.st_mode) ? fs::EntryFacts::Kind::kFifo
                                      : fs::EntryFacts::Kind::kOther;
  facts.mine = st.st_uid == ::geteuid();
  return fs::NotOwnRegularFile(facts);
}

// The log holds addresses and Message-IDs: it is the user's alone (0600),
// also when an earlier version or the user made it readable by others.
// Nothing at its name is opened that could make the open wait (a named
// pipe) or write elsewhere (a link): it is looked at first, opened without
// waiting and looked at again.  Gives the open log, or -1 with why in words.
int OpenLog(const std::string& path, std::string& why) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && (why = WhatStandsThere(st)) != "") return -1;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    why = CauseSentence(RuntimeError(CodeFromErrno(errno), {}, std::strerror(errno)));
    return -1;
  }
  if (::fstat(fd, &st) != 0 || (why = WhatStandsThere(st)) != "") {
    if (why.empty()) why = CauseSentence(RuntimeError(CodeFromErrno(errno), {}, std::strerror(errno)));
    ::close(fd);
    return -1;
  }
  if ((st.st_mode & 077) != 0) (void)::fchmod(fd, st.st_mode & 0700);
  return fd;
}

// Why the log cannot be written, and what to do.
std::string Unwritable(const std::string& why) {
  if (why.rfind("is ", 0) == 0 || why.rfind("belongs ", 0) == 0)
    return "it " + why + "; the log is kept in a regular file of your own: move that away, and the next run begins "
           "a new log (nothing is logged now)";
  return why + " (nothing is logged now)";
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
  std::string why;
  fd_ = OpenLog(path, why);
  if (fd_ < 0) {
    early_.clear();
    Line("korrimo-collect: note: cannot write the log " + path + ": " + Unwritable(why) + "\n");
    return;
  }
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
  std::string why;
  fd_ = OpenLog(path_, why);
  if (fd_ < 0) err_ << "korrimo-collect: note: cannot write the log " + path_ + ": " + Unwritable(why) + "\n";
}

}  // namespace korrimo::collect
