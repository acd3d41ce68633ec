// The test harness's side of the fault hook: a hook a test leaves installed
// (a failed assertion before its reset) is taken away once the test ends, so
// that it never reaches into the next test.  The two tests run only together,
// in this order and in one process (the ctest entry FaultHook.NoHookOutlivesItsTest).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>

#include <string>

#include "core/platform/fault_hook.h"
#include "support/fault_hook_guard.h"

namespace korrimo::test {
namespace {

TEST(FaultHookHarness, DISABLED_ATestThatEndsWithAHookInstalled) {
  fs::SetFaultHook([](fs::SysOp, const std::string&) { return EIO; });
  EXPECT_TRUE(fs::FaultHookInstalled());
}

TEST(FaultHookHarness, DISABLED_TheNextTestFindsNone) { EXPECT_FALSE(fs::FaultHookInstalled()); }

TEST(FaultHookGuard, AFailedAssertionLeavesNoHookBehind) {
  // The statement runs as a function of its own, which the failure leaves.
  EXPECT_FATAL_FAILURE(
      {
        FaultHookGuard faults([](fs::SysOp, const std::string&) { return EIO; });
        ASSERT_FALSE(fs::FaultHookInstalled()) << "the guard's hook";
      },
      "the guard's hook");
  EXPECT_FALSE(fs::FaultHookInstalled());
}

}  // namespace
}  // namespace korrimo::test
