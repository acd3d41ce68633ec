// The test programs without windows: GoogleTest, with the fault hook taken
// away after every test.
#include <gtest/gtest.h>

#include "support/fault_hook_guard.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  korrimo::test::ResetFaultHookAfterEveryTest();
  return RUN_ALL_TESTS();
}
