// The watch on the auto-path: files created or moved in, and a watch that fails.
#include "core/platform/dir_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/fault_hook.h"
#include "core/platform/file_writing.h"
#include "support/fault_hook_guard.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

TEST(DirectoryWatcher, ReportsFilesCreatedAndMovedInWithoutWaiting) {
  test::TempDir dir, elsewhere;
  fs::DirectoryWatcher watch(dir.path());
  ASSERT_TRUE(watch.Available());
  std::vector<std::string> names;
  EXPECT_TRUE(watch.Take(names));  // nothing yet, and no waiting for it
  EXPECT_TRUE(names.empty());

  test::WriteBytes(dir / "formpost", "a=1");
  test::WriteBytes(elsewhere / "formpos1", "a=2");
  fs::RenameFile(elsewhere / "formpos1", dir / "formpos1");
  test::MakeDir(dir / "formdir");  // a directory is no arrival to convert
  // The notifications may come a moment later (Wine's come from a thread of
  // its own): look again for a while.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(watch.Take(names));
    if (std::count(names.begin(), names.end(), "formpost") && std::count(names.begin(), names.end(), "formpos1"))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(std::count(names.begin(), names.end(), "formpost"), 1) << testing::PrintToString(names);
  EXPECT_GE(std::count(names.begin(), names.end(), "formpos1"), 1) << testing::PrintToString(names);
  for (const std::string& n : names) EXPECT_TRUE(n == "formpost" || n == "formpos1" || n == "formdir") << n;

  fs::DirectoryWatcher none("");
  EXPECT_FALSE(none.Available());
  EXPECT_FALSE(none.Take(names));
}

// The watch asks the fault hook: one that cannot be set up leaves the caller
// to list the folder, and a batch that could not be read is reported lost
// while the watch goes on.
TEST(DirectoryWatcher, AWatchThatFailsSendsTheCallerToTheListing) {
  test::TempDir dir;
  test::FaultHookGuard faults([](fs::SysOp op, const std::string&) { return op == fs::SysOp::kWatch ? ENOSPC : 0; });
  fs::DirectoryWatcher none(dir.path());
  EXPECT_FALSE(none.Available());
  faults.Clear();
  fs::DirectoryWatcher watch(dir.path());
  ASSERT_TRUE(watch.Available());
  std::vector<std::string> names;
  faults.Set([](fs::SysOp op, const std::string&) { return op == fs::SysOp::kWatch ? EIO : 0; });
  EXPECT_FALSE(watch.Take(names));
  faults.Clear();
  EXPECT_TRUE(watch.Available());
  EXPECT_TRUE(watch.Take(names));
}

}  // namespace
}  // namespace korrimo
