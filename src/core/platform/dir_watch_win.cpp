// Arrivals in a directory on Windows: ReadDirectoryChangesW, asked without
// waiting (an overlapped request that Take looks at and renews).
#include "core/platform/dir_watch.h"

#include <windows.h>

#include <cstring>

#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/wide_text.h"

namespace korrimo::fs {

struct DirectoryWatcher::Pending {
  HANDLE dir = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  OVERLAPPED ov {};
  alignas(DWORD) char buf[64 * 1024];

  bool Ask() {
    ov = OVERLAPPED {};
    ov.hEvent = event;
    return ::ReadDirectoryChangesW(dir, buf, sizeof buf, FALSE,
                                   FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                       FILE_NOTIFY_CHANGE_SIZE,
                                   nullptr, &ov, nullptr) != 0;
  }
  // Ends the outstanding request.  True when it has ended and the buffer may
  // go; a request that does not end soon after its cancellation (Wine's may
  // not) keeps its buffer for ever rather than letting the run wait on it.
  bool Retire() {
    if (dir == INVALID_HANDLE_VALUE) return true;
    ::CancelIoEx(dir, &ov);
    const bool ended = ::WaitForSingleObject(event, 1000) == WAIT_OBJECT_0;
    ::CloseHandle(dir);
    dir = INVALID_HANDLE_VALUE;
    return ended;
  }
  ~Pending() {
    if (event) ::CloseHandle(event);
  }
};

DirectoryWatcher::DirectoryWatcher(const std::string& dir) : dir_(dir) {
  if (dir.empty() || detail::InjectedErrno(SysOp::kWatch, dir)) return;
  auto* p = new Pending;
  try {
    p->dir = ::CreateFileW(WideFromUtf8(dir).c_str(), FILE_LIST_DIRECTORY,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  } catch (const RuntimeError&) {
  }
  p->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (p->dir == INVALID_HANDLE_VALUE || !p->event || !p->Ask()) {
    if (p->dir != INVALID_HANDLE_VALUE) ::CloseHandle(p->dir);
    p->dir = INVALID_HANDLE_VALUE;
    delete p;
    return;
  }
  pending_ = p;
}

DirectoryWatcher::~DirectoryWatcher() {
  if (pending_ && pending_->Retire()) delete pending_;
}

bool DirectoryWatcher::Available() const { return pending_ != nullptr; }

bool DirectoryWatcher::Take(std::vector<std::string>& names) {
  if (!pending_) return false;
  // A batch lost, as the POSIX side's failed read is.
  if (detail::InjectedErrno(SysOp::kWatch, dir_)) return false;
  bool complete = true;
  for (;;) {
    DWORD n = 0;
    if (!::GetOverlappedResult(pending_->dir, &pending_->ov, &n, FALSE)) {
      if (::GetLastError() == ERROR_IO_INCOMPLETE) break;  // nothing new
      complete = false;
    } else if (n == 0) {
      complete = false;  // more changes than the buffer held: they are lost
    } else {
      for (DWORD off = 0;;) {
        FILE_NOTIFY_INFORMATION info;
        std::memcpy(&info, pending_->buf + off, sizeof info - sizeof info.FileName);
        const auto* name = reinterpret_cast<const wchar_t*>(pending_->buf + off + offsetof(FILE_NOTIFY_INFORMATION, FileName));
        if (info.Action == FILE_ACTION_ADDED || info.Action == FILE_ACTION_RENAMED_NEW_NAME ||
            info.Action == FILE_ACTION_MODIFIED)
          names.push_back(Utf8FromWide(std::wstring_view(name, info.FileNameLength / sizeof(wchar_t))));
        if (info.NextEntryOffset == 0) break;
        off += info.NextEntryOffset;
      }
    }
    if (!pending_->Ask()) {
      // The watch is gone (the directory went, say): the caller lists it.
      ::CloseHandle(pending_->dir);
      pending_->dir = INVALID_HANDLE_VALUE;
      delete pending_;
      pending_ = nullptr;
      return false;
    }
    if (!complete) break;
  }
  return complete;
}

}  // namespace korrimo::fs
