#include "core/platform/fault_hook.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace korrimo::fs {
namespace {

// The hook may be asked from several threads at once (a group's files are
// deleted concurrently).  The calls of the threads that share deletes are
// serialized (see SerializedHookCalls), so that a test's hook can keep counts
// and logs without a lock of its own; the lock is recursive because a hook
// may itself use the file services.  Without a hook no lock is taken.
struct HookSlot {
  std::recursive_mutex lock;
  FaultHook hook;
  std::atomic<bool> installed{false};
};

thread_local int serializedCalls = 0;

HookSlot& Hook() {
  static HookSlot slot;
  return slot;
}

}  // namespace

namespace detail {

int InjectedErrno(SysOp op, const std::string& path) {
  HookSlot& slot = Hook();
  if (!slot.installed.load(std::memory_order_acquire)) return 0;
  if (serializedCalls == 0) return slot.hook ? slot.hook(op, path) : 0;
  std::lock_guard<std::recursive_mutex> held(slot.lock);
  return slot.hook ? slot.hook(op, path) : 0;
}

}  // namespace detail

void SetFaultHook(FaultHook hook) {
  HookSlot& slot = Hook();
  std::lock_guard<std::recursive_mutex> held(slot.lock);
  slot.installed.store(static_cast<bool>(hook), std::memory_order_release);
  slot.hook = std::move(hook);
}

bool FaultHookInstalled() { return Hook().installed.load(std::memory_order_acquire); }

SerializedHookCalls::SerializedHookCalls() { ++serializedCalls; }
SerializedHookCalls::~SerializedHookCalls() { --serializedCalls; }

}  // namespace korrimo::fs
