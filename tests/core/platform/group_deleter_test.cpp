#include "core/platform/group_deleter.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#ifndef O_CLOEXEC
#define O_CLOEXEC 0  // Windows: handles are not inherited unless asked for
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/clock.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_dates.h"
#include "core/platform/file_facts.h"
#include "core/platform/leased_file.h"
#include "core/platform/paths.h"
#include "support/fault_hook_guard.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

using Outcome = fs::DeleteResult::Outcome;
using test::Exists;
using test::TempDir;
using test::WriteBytes;

class GroupDeleterTest : public ::testing::Test {
 protected:

  // n files, stamped as they are now.
  std::vector<fs::StampedName> MakeFiles(int n, const std::string& prefix = "f") {
    std::vector<fs::StampedName> files;
    for (int i = 0; i < n; ++i) {
      const std::string name = dir / (prefix + std::to_string(i));
      WriteBytes(name, "a=" + std::to_string(i));
      files.push_back({name, {}, fs::TargetStamp(name), nullptr});
    }
    return files;
  }

  TempDir dir;
};

// What happens to a file after it was stamped, by its index modulo 5.
Outcome Expected(int i) {
  switch (i % 5) {
    case 1: return Outcome::kChanged;  // written to again
    case 2: return Outcome::kChanged;  // replaced by a new file of the same name
    case 3: return Outcome::kGone;     // removed by someone else
    case 4: return Outcome::kFailed;   // the delete fails
    default: return Outcome::kDeleted;
  }
}

TEST_F(GroupDeleterTest, EachFileGetsItsOwnOutcomeInTheGivenOrder) {
  // A group below the size that is spread and two above it, on one thread
  // and on several.
  {
    for (unsigned threads : {1u, 4u}) {
      for (int n : {7, 16, 203}) {
        SCOPED_TRACE(std::to_string(n) + " files, " + std::to_string(threads) + " threads");
        const std::string prefix = "t" + std::to_string(threads) + "n" + std::to_string(n) + "_";
        std::vector<fs::StampedName> files = MakeFiles(n, prefix);
        std::set<std::string> failing;
        for (int i = 0; i < n; ++i) {
          const std::string& name = files[static_cast<std::size_t>(i)].name;
          switch (i % 5) {
            case 1:
              WriteBytes(name, "a=changed&b=more");
              break;
            case 2:
              // Same bytes, made while the old file still holds its inode.
              WriteBytes(name + ".new", "a=" + std::to_string(i));
              std::filesystem::rename(name + ".new", name);  // replaces, on Windows too
              break;
            case 3:
              ASSERT_EQ(std::remove(name.c_str()), 0);
              break;
            case 4:
              failing.insert(name);
              break;
          }
        }
        test::FaultHookGuard faults([&](fs::SysOp op, const std::string& path) {
          if (op != fs::SysOp::kDelete) return 0;
          return failing.count(path) ? EACCES : 0;
        });
        fs::GroupDeleter deleter(threads, std::chrono::microseconds(0));
        std::vector<fs::DeleteResult> results;
        deleter.Delete(files, results);
        faults.Clear();
        ASSERT_EQ(results.size(), files.size());
        for (int i = 0; i < n; ++i) {
          const auto at = static_cast<std::size_t>(i);
          EXPECT_EQ(results[at].outcome, Expected(i)) << files[at].name;
          EXPECT_EQ(results[at].code, Expected(i) == Outcome::kFailed ? err::kPermissionDenied : 0) << files[at].name;
          // Only the unchanged files go; a changed or failing one stays.
          EXPECT_EQ(Exists(files[at].name), i % 5 == 1 || i % 5 == 2 || i % 5 == 4) << files[at].name;
        }
      }
    }
  }
}

TEST_F(GroupDeleterTest, SlowDeletesAreSharedByTheThreadsAndTheHookIsAskedOneAtATime) {
  fs::GroupDeleter deleter(4);
  std::set<std::thread::id> deleters;
  int inside = 0, overlaps = 0, deletes = 0;
  test::FaultHookGuard faults([&](fs::SysOp op, const std::string&) {
    if (op != fs::SysOp::kDelete) return 0;
    if (++inside > 1) ++overlaps;
    ++deletes;
    deleters.insert(std::this_thread::get_id());
    // Long enough that the other threads take files meanwhile.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    --inside;
    return 0;
  });
  // The same deleter for one group after another, as a run uses it: the
  // first on the calling thread, timed, the others shared.
  std::size_t afterFirst = 0;
  for (int group = 0; group < 3; ++group) {
    std::vector<fs::StampedName> files = MakeFiles(64, "g" + std::to_string(group) + "_");
    std::vector<fs::DeleteResult> results;
    deleter.Delete(files, results);
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(results[i].outcome, Outcome::kDeleted) << files[i].name;
      EXPECT_FALSE(Exists(files[i].name)) << files[i].name;
    }
    if (group == 0) afterFirst = deleters.size();
  }
  faults.Clear();
  EXPECT_EQ(deletes, 3 * 64);
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(afterFirst, 1u);
  EXPECT_GT(deleters.size(), 1u);
  EXPECT_LE(deleters.size(), 4u);
}

TEST_F(GroupDeleterTest, AFileAWriterStillHoldsIsKept) {
  std::vector<fs::StampedName> files = MakeFiles(40, "w");
  std::vector<int> writers;
  for (std::size_t i : {3u, 17u, 38u}) writers.push_back(::open(files[i].name.c_str(), O_WRONLY | O_CLOEXEC));
  for (int fd : writers) ASSERT_GE(fd, 0);
  fs::GroupDeleter deleter(4, std::chrono::microseconds(0));
  std::vector<fs::DeleteResult> results;
  deleter.Delete(files, results, std::chrono::milliseconds(0));
  for (int fd : writers) ::close(fd);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool held = i == 3 || i == 17 || i == 38;
    EXPECT_EQ(results[i].outcome, held ? Outcome::kBeingWritten : Outcome::kDeleted) << files[i].name;
    EXPECT_EQ(Exists(files[i].name), held) << files[i].name;
  }
}

TEST_F(GroupDeleterTest, QuickDeletesStayOnTheCallingThread) {
  fs::GroupDeleter deleter(4, std::chrono::seconds(10));
  std::set<std::thread::id> deleters;
  test::FaultHookGuard faults([&](fs::SysOp op, const std::string&) {
    if (op == fs::SysOp::kDelete) deleters.insert(std::this_thread::get_id());
    return 0;
  });
  for (int group = 0; group < 3; ++group) {
    std::vector<fs::StampedName> files = MakeFiles(64, "q" + std::to_string(group) + "_");
    std::vector<fs::DeleteResult> results;
    deleter.Delete(files, results);
    for (const fs::StampedName& f : files) EXPECT_FALSE(Exists(f.name)) << f.name;
  }
  faults.Clear();
  EXPECT_EQ(deleters, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(DateTimeTexts, GivesTheFormattedTextOfEachSecond) {
  // Seconds that share a place in the cache follow one another.
  const std::time_t base = 868000000;
  const std::time_t seconds[] = {base, base + 1, base, base + 64, base, base + 64 * 1000, base + 1, -1, base};
  DateTimeTexts texts;
  for (std::time_t t : seconds) EXPECT_EQ(texts.For(t), fs::FormatDateTime(t)) << t;
}

}  // namespace
}  // namespace korrimo
