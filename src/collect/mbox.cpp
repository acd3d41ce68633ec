#include "collect/mbox.h"

#include <fcntl.h>
#include <lockfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <thread>

#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"

namespace korrimo::collect {
namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr auto kLockRetry = std::chrono::milliseconds(100);
// A dot-lock's time is renewed at least this often while it is held: a
// program that judges locks by their age alone (procmail after 17 minutes,
// liblockfile after five without a process id) takes an older one for
// stale.
constexpr auto kLockTouch = std::chrono::seconds(60);

enum class DotLock { kTaken, kBusy, kNone };

// Takes FILE.lock through liblockfile, as Debian's delivery agents and mail
// readers do: created under a temporary name and linked, with the process
// id in it; by its set-group-id helper dotlockfile where the folder is the
// mail group's (a spool the user may not write); a lock whose process is
// gone (or, without a process id, older than five minutes) is removed and
// taken, while one of a running process, even another user's, stays.  Tried
// once: the caller waits between tries.  kNone where the folder does not
// let the user create a lock at all.
DotLock TryDotLock(const std::string& lockPath) {
  errno = 0;
  switch (::lockfile_create(lockPath.c_str(), 0, L_PID)) {
    case L_SUCCESS:
      return DotLock::kTaken;
    case L_MAXTRYS:
      return DotLock::kBusy;
    case L_TMPLOCK:
      if (errno == EACCES || errno == EPERM || errno == EROFS) return DotLock::kNone;
      break;
    default:
      break;
  }
  ThrowErrno(errno != 0 ? errno : EIO, lockPath);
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
  fd_ = fs::detail::HookedCall(fs::SysOp::kOpen, path, [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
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
      DotLock dot;
      try {
        dot = TryDotLock(lockPath_);
      } catch (const RuntimeError&) {
        ::close(fd_);  // with the fcntl lock
        fd_ = -1;
        throw;
      }
      if (dot != DotLock::kBusy) {
        dotLocked_ = dot == DotLock::kTaken;
        touched_ = std::chrono::steady_clock::now();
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
  if (dotLocked_) ::lockfile_remove(lockPath_.c_str());
  if (fd_ >= 0) ::close(fd_);  // gives the fcntl lock back
}

void MboxReader::Load(std::int64_t at, std::size_t n) {
  // A few bytes before `at` too, for the looks back at the line before.
  constexpr std::int64_t kBehind = 16;
  const std::int64_t from = std::max<std::int64_t>(0, at - kBehind);
  const std::size_t want = std::max(n, kChunk) + static_cast<std::size_t>(at - from);
  window_.resize(want);
  std::size_t have = 0;
  while (have < want) {
    const ssize_t got = fs::detail::HookedCall(fs::SysOp::kRead, path_, [&] {
      return ::pread(fd_, window_.data() + have, want - have, static_cast<off_t>(from + static_cast<std::int64_t>(have)));
    });
    if (got < 0) {
      const int e = errno;
      window_.clear();
      windowAt_ = 0;
      ThrowErrno(e, path_);
    }
    if (got == 0) {
      // Nothing at all from a place past the end tells only that the end
      // lies before it.
      if (have > 0 || from == 0) fileEnd_ = from + static_cast<std::int64_t>(have);
      break;
    }
    have += static_cast<std::size_t>(got);
  }
  window_.resize(have);
  windowAt_ = from;
}

std::string_view MboxReader::View(std::int64_t at, std::size_t n) {
  if (at < 0 || (fileEnd_ >= 0 && at >= fileEnd_)) return {};
  const std::int64_t windowEnd = windowAt_ + static_cast<std::int64_t>(window_.size());
  const bool inside = at >= windowAt_ && at <= windowEnd;
  if (!inside || (at + static_cast<std::int64_t>(n) > windowEnd && windowEnd != fileEnd_)) Load(at, n);
  // A place past the file's end (a Content-Length that points there) shows
  // nothing.
  if (at - windowAt_ > static_cast<std::int64_t>(window_.size())) return {};
  return std::string_view(window_).substr(static_cast<std::size_t>(at - windowAt_), n);
}

std::int64_t MboxReader::Find(std::int64_t from, std::string_view needle) {
  for (std::int64_t at = from;;) {
    // What the window holds from `at` on: it is moved only when it holds
    // less than the needle, so that a search reads each byte once.
    if (View(at, needle.size()).size() < needle.size()) return -1;  // the file's end
    const std::string_view v = std::string_view(window_).substr(static_cast<std::size_t>(at - windowAt_));
    const std::size_t i = v.find(needle);
    if (i != std::string_view::npos) return at + static_cast<std::int64_t>(i);
    if (windowAt_ + static_cast<std::int64_t>(window_.size()) == fileEnd_) return -1;
    at += static_cast<std::int64_t>(v.size() - (needle.size() - 1));
  }
}

std::int64_t MboxReader::FindSeparator(std::int64_t from) {
  for (std::int64_t at = from;;) {
    const std::int64_t i = Find(at, "\nFrom ");
    if (i < 0) return -1;
    // The line before it must be empty: a From_ line stands after the empty
    // line that ends the message before it.
    if (At(i - 1, "\n") || At(i - 2, "\n\r")) return i;
    at = i + 1;
  }
}

std::int64_t MboxReader::ContentLength(std::int64_t line, std::int64_t lineEnd) {
  constexpr std::string_view kName = "content-length:";
  // Longer than any such line that is sound: a number of at most 18
  // digits among blanks.
  constexpr std::int64_t kLongest = 4096;
  const std::string_view field = View(line, static_cast<std::size_t>(std::min(lineEnd - line, kLongest)));
  if (!StartsWithFieldName(field, kName)) return -1;
  if (lineEnd - line > kLongest) return -2;
  std::size_t k = kName.size();
  while (k < field.size() && (field[k] == ' ' || field[k] == '\t')) ++k;
  std::int64_t n = 0;
  std::size_t digits = 0;
  for (; k < field.size() && std::isdigit(static_cast<unsigned char>(field[k])) && digits < 18; ++k, ++digits)
    n = n * 10 + (field[k] - '0');
  while (k < field.size() && (field[k] == ' ' || field[k] == '\t' || field[k] == '\r')) ++k;
  return digits == 0 || k != field.size() ? -2 : n;
}

bool MboxReader::Next(MboxEntry& message) {
  incomplete_ = false;
  if (dotLocked_ && std::chrono::steady_clock::now() - touched_ >= kLockTouch) {
    ::lockfile_touch(lockPath_.c_str());
    touched_ = std::chrono::steady_clock::now();
  }
  if (!started_) {
    started_ = true;
    if (View(0, 5) != "From ") return false;  // no mbox (or empty)
  }
  if (View(pos_, 1).empty()) return false;
  // The From_ line.
  const std::int64_t nl = Find(pos_, "\n");
  if (nl < 0) {
    incomplete_ = true;
    return false;
  }
  const std::int64_t start = nl + 1;
  // The empty line that ends the header, and the first Content-Length
  // field on the way.
  std::int64_t bodyStart = -1;
  std::int64_t length = -1;
  bool lengthSeen = false;
  for (std::int64_t j = nl;;) {  // j is at a line feed
    if (At(j + 1, "\n")) {
      bodyStart = j + 2;
      break;
    }
    if (At(j + 1, "\r\n")) {
      bodyStart = j + 3;
      break;
    }
    const std::int64_t k = Find(j + 1, "\n");
    if (k < 0) break;
    if (!lengthSeen) {
      const std::int64_t n = ContentLength(j + 1, k);
      if (n != -1) {
        lengthSeen = true;
        length = n;
      }
    }
    j = k;
  }
  if (bodyStart < 0) {
    incomplete_ = true;
    return false;
  }
  // A Content-Length that is consistent marks the end whatever the body holds.
  std::int64_t end = -1, next = -1;
  if (length >= 0) {
    const std::int64_t e = bodyStart + length;
    if (EndsAt(e)) {
      end = next = e;
    } else if (At(e, "\n") && (EndsAt(e + 1) || At(e + 1, "From "))) {
      end = e;
      next = e + 1;
    } else if (At(e - 1, "\n") && At(e, "From ")) {
      end = next = e;
    }
  }
  if (end < 0) {
    const std::int64_t sep = FindSeparator(bodyStart - 1);
    if (sep >= 0) {
      end = sep - (At(sep - 1, "\r") ? 1 : 0);
      next = sep + 1;
    } else if (At(fileEnd_ - 2, "\n\n")) {
      end = fileEnd_ - 1;
      next = fileEnd_;
    } else if (At(fileEnd_ - 4, "\r\n\r\n")) {
      end = fileEnd_ - 2;
      next = fileEnd_;
    } else {
      incomplete_ = true;  // its writer has not finished it yet
      return false;
    }
  }
  message.start = start;
  message.end = std::max(end, start);
  message.held = message.end - message.start <= MboxEntry::kHeldWhole;
  message.bytes.clear();
  if (message.held) {
    const std::string_view bytes = View(start, static_cast<std::size_t>(message.end - start));
    if (static_cast<std::int64_t>(bytes.size()) != message.end - start)
      throw RuntimeError(err::kDeviceIO, path_ + " ended before its message did");
    message.bytes.assign(bytes);
  }
  message.index = ++index_;
  pos_ = next;
  return true;
}

}  // namespace korrimo::collect
