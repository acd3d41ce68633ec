#include "core/platform/dir_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/platform/fault_hook.h"

namespace korrimo::fs {

DirectoryWatcher::DirectoryWatcher(const std::string& dir) : dir_(dir) {
  if (dir.empty() || detail::InjectedErrno(SysOp::kWatch, dir)) return;
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  if (::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR) < 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool DirectoryWatcher::Available() const { return fd_ >= 0; }

DirectoryWatcher::~DirectoryWatcher() {
  if (fd_ < 0) return;
  // Closing an inotify descriptor waits until the kernel has retired its
  // watches, a grace period of often tens of milliseconds; nothing waits for
  // that, so the descriptor is closed on a thread of its own.
  try {
    std::thread([fd = fd_] { ::close(fd); }).detach();
  } catch (const std::system_error&) {
    ::close(fd_);
  }
}

bool DirectoryWatcher::Take(std::vector<std::string>& names) {
  if (fd_ < 0) return false;
  bool complete = true;
  alignas(struct inotify_event) char buf[16384];
  for (;;) {
    if (detail::InjectedErrno(SysOp::kWatch, dir_)) {
      complete = false;
      break;
    }
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) complete = false;
      break;
    }
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      struct inotify_event ev;
      std::memcpy(&ev, buf + off, sizeof ev);
      if (ev.mask & IN_Q_OVERFLOW) complete = false;
      if (ev.len > 0 && !(ev.mask & IN_ISDIR)) names.emplace_back(buf + off + sizeof ev);
      off += static_cast<ssize_t>(sizeof ev + ev.len);
    }
  }
  return complete;
}

}  // namespace korrimo::fs
