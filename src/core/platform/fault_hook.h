// The fault hook's one slot, shared by both sides of the file services
// (files.cpp and files_win.cpp): tests install a hook with fs::SetFaultHook,
// and every system call asks it first.
#pragma once

#include <string>

#include "core/platform/files.h"

namespace korrimo::fs::detail {

// The errno the installed hook injects into this call, or 0 (also when no
// hook is installed).  Calls from threads that hold SerializedHookCalls are
// made one at a time.
int InjectedErrno(SysOp op, const std::string& path);

}  // namespace korrimo::fs::detail
