// The fault hook for as long as a guard lives: installed by it and taken
// away when it goes, also when a failed assertion leaves the test early, so
// that no hook is left pointing into the stack frame of a test that ended.
// Declare the guard after what its hook captures.  The test programs' mains
// take away whatever hook a test left installed once it ends as well
// (ResetFaultHookAfterEveryTest), since every test of a program may run in
// one process.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "core/platform/fault_hook.h"

namespace korrimo::test {

class FaultHookGuard {
 public:
  FaultHookGuard() = default;
  explicit FaultHookGuard(fs::FaultHook hook) { Set(std::move(hook)); }
  ~FaultHookGuard() { Clear(); }
  FaultHookGuard(const FaultHookGuard&) = delete;
  FaultHookGuard& operator=(const FaultHookGuard&) = delete;

  void Set(fs::FaultHook hook) { fs::SetFaultHook(std::move(hook)); }
  void Clear() { fs::SetFaultHook(nullptr); }
};

// Makes the test harness take the fault hook away after every test, once
// the test's fixture is gone; for the test programs' mains, before the tests
// run.
inline void ResetFaultHookAfterEveryTest() {
  class Reset final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { fs::SetFaultHook(nullptr); }
  };
  ::testing::UnitTest::GetInstance()->listeners().Append(new Reset);  // owned by GoogleTest
}

}  // namespace korrimo::test
