#include "collect/mbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "core/platform/errors.h"

namespace korrimo::collect {
namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr auto kLockRetry = std::chrono::milliseconds(100);

enum class DotLock { kTaken, kBusy, kNone };

// Creates FILE.lock exclusively with the process id in it, as liblockfile
// and procmail do.  kNone where the folder does not let the user create it.
DotLock TryDotLock(const std::string& lockPath) {
  const int fd = ::open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    const ssize_t n = ::write(fd, pid.data(), pid.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(pid.size())) {
      ::unlink(lockPath.c_str());
      ThrowErrno(n < 0 ? errno : ENOSPC, lockPath);
    }
    return DotLock::kTaken;
  }
  if (errno == EEXIST) {
    // A lock left by a process that is gone (a killed reader or writer) is
    // removed, as liblockfile does: one whose process id names no process,
    // or one without a process id older than five minutes.
    struct stat st {};
    if (::lstat(lockPath.c_str(), &st) != 0) return DotLock::kBusy;
    char text[32] = {};
    bool stale = false;
    const int in = ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in >= 0) {
      const ssize_t n = ::read(in, text, sizeof text - 1);
      ::close(in);
      char* end = nullptr;
      const long pid = n > 0 ? std::strtol(text, &end, 10) : 0;
      if (pid > 0 && end != text) {
        stale = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
      } else {
        stale = std::time(nullptr) - st.st_mtime > 300;
      }
    }
    if (stale) ::unlink(lockPath.c_str());
    return DotLock::kBusy;  // taken on the next try
  }
  if (errno == EACCES || errno == EPERM || errno == EROFS) return DotLock::kNone;
  ThrowErrno(errno, lockPath);
}

bool StartsWithFieldName(std::string_view line, std::string_view lowerName) {
  if (line.size() < lowerName.size()) return false;
  for (std::size_t i = 0; i < lowerName.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != lowerName[i]) return false;
  return true;
}

}  // namespace

std::string SecondsText(std::chrono::milliseconds wait) {
  const long long ms = wait.count();
  char text[48];
  if (ms % 1000 != 0) {
    std::snprintf(text, sizeof text, "%lld.%lld s", ms / 1000, ms % 1000 / 100);
  } else {
    std::snprintf(text, sizeof text, "%lld s", ms / 1000);
  }
  return text;
}

MboxReader::MboxReader(const std::string& path, std::chrono::milliseconds lockWait)
    : path_(path), lockPath_(path + ".lock") {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) ThrowErrno(errno, path, FileOp::kOpenRead);
  const auto deadline = std::chrono::steady_clock::now() + lockWait;
  // The kernel's lock first, then the dot-lock, as Debian's policy asks;
  // each only tried, and both let go while waiting, so that a program that
  // takes them in the other order cannot hold one while waiting for the
  // other.
  for (;;) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    bool kernelLock = ::fcntl(fd_, F_SETLK, &fl) == 0;
    const int e = errno;
    std::string holder;
    if (kernelLock || (e != EAGAIN && e != EACCES)) {
      // (A file system without fcntl locks (ENOLCK) gets the dot-lock alone.)
      const DotLock dot = TryDotLock(lockPath_);
      if (dot != DotLock::kBusy) {
        dotLocked_ = dot == DotLock::kTaken;
        return;
      }
      holder = lockPath_;
      if (kernelLock) {
        fl.l_type = F_UNLCK;
        ::fcntl(fd_, F_SETLK, &fl);
      }
    } else {
      holder = "another program's lock on it";
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd_);
      fd_ = -1;
      throw RuntimeError(err::kPathFileAccess, path + " stayed locked (" + holder + ") for " + SecondsText(lockWait));
    }
    std::this_thread::sleep_for(kLockRetry);
  }
}

MboxReader::~MboxReader() {
  if (dotLocked_) ::unlink(lockPath_.c_str());
  if (fd_ >= 0) ::close(fd_);  // gives the fcntl lock back
}

bool MboxReader::Fill(std::size_t end) {
  while (buf_.size() < end && !eof_) {
    const std::size_t old = buf_.size();
    const std::size_t want = std::max(kChunk, end - old);
    buf_.resize(old + want);
    ssize_t n;
    do {
      n = ::pread(fd_, buf_.data() + old, want, static_cast<off_t>(base_ + old));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      const int e = errno;
      buf_.resize(old);
      ThrowErrno(e, path_);
    }
    buf_.resize(old + static_cast<std::size_t>(n));
    if (n == 0) eof_ = true;
  }
  return buf_.size() >= end;
}

std::size_t MboxReader::FindSeparator(std::size_t from) {
  std::size_t at = from;
  for (;;) {
    const std::size_t i = buf_.find("\nFrom ", at);
    if (i == std::string::npos) {
      if (eof_) return std::string::npos;
      at = buf_.size() > 6 ? std::max(from, buf_.size() - 6) : from;
      Fill(buf_.size() + kChunk);
      continue;
    }
    // The line before it must be empty: a From_ line stands after the empty
    // line that ends the message before it.
    if (i >= 1 && (buf_[i - 1] == '\n' || (i >= 2 && buf_[i - 1] == '\r' && buf_[i - 2] == '\n'))) return i;
    at = i + 1;
  }
}

bool MboxReader::Next(MboxEntry& message) {
  incomplete_ = false;
  if (!started_) {
    started_ = true;
    Fill(5);
    if (buf_.compare(0, 5, "From ") != 0) return false;  // no mbox (or empty)
  }
  if (pos_ > kChunk) {
    std::string rest(buf_.data() + pos_, buf_.size() - pos_);
    buf_.swap(rest);
    base_ += pos_;
    pos_ = 0;
  }
  Fill(pos_ + 1);
  if (pos_ >= buf_.size()) return false;
  // The From_ line.
  std::size_t nl;
  while ((nl = buf_.find('\n', pos_)) == std::string::npos && Fill(buf_.size() + 1)) {
  }
  if (nl == std::string::npos) {
    incomplete_ = true;
    return false;
  }
  const std::size_t start = nl + 1;
  // The empty line that ends the header.
  std::size_t bodyStart = std::string::npos;
  for (std::size_t j = nl;;) {  // j is at a line feed
    if (j + 2 >= buf_.size() && !eof_) {
      Fill(buf_.size() + kChunk);
      continue;
    }
    if (j + 1 < buf_.size() && buf_[j + 1] == '\n') {
      bodyStart = j + 2;
      break;
    }
    if (j + 2 < buf_.size() && buf_[j + 1] == '\r' && buf_[j + 2] == '\n') {
      bodyStart = j + 3;
      break;
    }
    std::size_t k;
    while ((k = buf_.find('\n', j + 1)) == std::string::npos && !eof_) Fill(buf_.size() + kChunk);
    if (k == std::string::npos) break;
    j = k;
  }
  if (bodyStart == std::string::npos) {
    incomplete_ = true;
    return false;
  }
  auto fromAt = [&](std::size_t i) { return i + 5 <= buf_.size() && buf_.compare(i, 5, "From ") == 0; };
  // A Content-Length that is consistent marks the end whatever the body holds.
  std::size_t end = std::string::npos, next = std::string::npos;
  for (std::size_t line = start; line < bodyStart;) {
    std::size_t lineEnd = buf_.find('\n', line);
    const std::string_view field(buf_.data() + line, lineEnd - line);
    line = lineEnd + 1;
    if (!StartsWithFieldName(field, "content-length:")) continue;
    std::size_t k = 15;
    while (k < field.size() && (field[k] == ' ' || field[k] == '\t')) ++k;
    std::uint64_t n = 0;
    std::size_t digits = 0;
    for (; k < field.size() && std::isdigit(static_cast<unsigned char>(field[k])) && digits < 18; ++k, ++digits)
      n = n * 10 + static_cast<unsigned>(field[k] - '0');
    while (k < field.size() && (field[k] == ' ' || field[k] == '\t' || field[k] == '\r')) ++k;
    if (digits == 0 || k != field.size()) break;
    const std::size_t e = bodyStart + static_cast<std::size_t>(n);
    Fill(e + 6);
    if (e == buf_.size() && eof_) {
      end = next = e;
    } else if (e < buf_.size() && buf_[e] == '\n' && ((e + 1 == buf_.size() && eof_) || fromAt(e + 1))) {
      end = e;
      next = e + 1;
    } else if (e < buf_.size() && e > 0 && buf_[e - 1] == '\n' && fromAt(e)) {
      end = next = e;
    }
    break;
  }
  if (end == std::string::npos) {
    const std::size_t sep = FindSeparator(bodyStart - 1);
    if (sep != std::string::npos) {
      end = sep - (buf_[sep - 1] == '\r' ? 1 : 0);
      next = sep + 1;
    } else if (buf_.size() >= 2 && buf_.compare(buf_.size() - 2, 2, "\n\n") == 0) {
      end = buf_.size() - 1;
      next = buf_.size();
    } else if (buf_.size() >= 4 && buf_.compare(buf_.size() - 4, 4, "\r\n\r\n") == 0) {
      end = buf_.size() - 2;
      next = buf_.size();
    } else {
      incomplete_ = true;  // its writer has not finished it yet
      return false;
    }
  }
  message.bytes.assign(buf_.data() + start, std::max(end, start) - start);
  message.index = ++index_;
  pos_ = next;
  return true;
}

}  // namespace korrimo::collect
