// The collector's own system calls on mail files (an mbox, a large Maildir
// message) with the file services' fault hook in front of them, as every
// call of the file services has it, so that tests can make them fail.
#pragma once

#include <cerrno>
#include <string>

#include "core/platform/fault_hook.h"

namespace korrimo::collect {

// Runs a call that reports failure with -1 and errno: the errno the hook
// injects for (op, path) instead, or the call, again after EINTR.
template <typename Fn>
auto Hooked(fs::SysOp op, const std::string& path, Fn&& fn) -> decltype(fn()) {
  if (const int e = fs::detail::InjectedErrno(op, path)) {
    errno = e;
    return -1;
  }
  decltype(fn()) r;
  do {
    r = fn();
  } while (r == -1 && errno == EINTR);
  return r;
}

}  // namespace korrimo::collect
