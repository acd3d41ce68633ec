// The fault hook: tests make any system call of the file services fail.
// Both sides of the platform layer (files_posix.cpp, files_win.cpp and the
// other system sources) ask the one slot (fault_hook.cpp) before every call
// they make; without a hook installed the ask costs one atomic load.
#pragma once

#include <cerrno>
#include <functional>
#include <string>

namespace korrimo::fs {

// kStat looks at a name (stat, lstat, access, readlink, chdir); kAttributes
// reads or sets what an open file is (fstat, fcntl, fchown, fchmod); kWatch
// sets up or reads a directory's change notifications; kReserve sets room
// aside for a file's bytes (fallocate).
enum class SysOp {
  kOpen, kRead, kWrite, kSync, kRename, kDelete, kList, kStat, kClose, kTruncate, kLock, kLease, kLink,
  kMakeDirectory, kAttributes, kWatch, kReserve
};
// Called before each system call with the operation and the path it works on;
// a non-zero result is taken as the errno the call failed with (on Windows
// too, where it gives the same classic code as on POSIX systems).
using FaultHook = std::function<int(SysOp, const std::string& path)>;
void SetFaultHook(FaultHook hook);
// True while a hook is installed: work that could run on helper threads then
// stays on the caller's, in its order, so that the hook sees the calls one
// after another as they were made before.
bool FaultHookInstalled();
// While one of these lives on a thread, that thread's calls of the hook are
// made one at a time with those of every other thread that holds one: the
// threads that share a group's deletes hold one, so that a test's hook needs
// no lock of its own for them.  Other threads' calls are never held up by
// them (a hook may wait inside a call for another thread to get on).
class SerializedHookCalls {
 public:
  SerializedHookCalls();
  ~SerializedHookCalls();
  SerializedHookCalls(const SerializedHookCalls&) = delete;
  SerializedHookCalls& operator=(const SerializedHookCalls&) = delete;
};

namespace detail {

// The errno the installed hook injects into this call, or 0 (also when no
// hook is installed).  Calls from threads that hold SerializedHookCalls are
// made one at a time.
int InjectedErrno(SysOp op, const std::string& path);

// Runs a call that reports failure with -1 and errno (a POSIX system call),
// with the hook in front of it: the errno the hook injects for (op, path)
// instead of the call, or the call, made again after EINTR.
template <typename Fn>
auto HookedCall(SysOp op, const std::string& path, Fn&& fn) -> decltype(fn()) {
  if (const int e = InjectedErrno(op, path)) {
    errno = e;
    return -1;
  }
  decltype(fn()) r;
  do {
    r = fn();
  } while (r == -1 && errno == EINTR);
  return r;
}

}  // namespace detail

}  // namespace korrimo::fs
