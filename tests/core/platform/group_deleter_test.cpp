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
      files.push_back({name, fs::StatFile(name), nullptr});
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

// The private folders in dir.
std::set<std::string> PrivateFolders(const std::string& dir) {
  std::set<std::string> folders;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_directory() && e.path().filename().string().rfind(fs::kDeletingPrefix, 0) == 0)
      folders.insert(e.path().string());
  return folders;
}

TEST_F(GroupDeleterTest, EachFileGetsItsOwnOutcomeInTheGivenOrder) {
  // A group below the size that is spread and two above it, on one thread
  // and on several, the files hidden for their last look beside themselves
  // or, where the threads share a group, in their private folders.
  for (bool privateFolders : {false, true}) {
    for (unsigned threads : {1u, 4u}) {
      for (int n : {7, 16, 203}) {
        SCOPED_TRACE(std::to_string(n) + " files, " + std::to_string(threads) + " threads" +
                     (privateFolders ? ", private folders" : ""));
        const std::string prefix =
            "t" + std::to_string(threads) + "n" + std::to_string(n) + (privateFolders ? "p_" : "_");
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
        // Where the files under their private names are, seen just before
        // each delete: beside the others, or in a private folder.
        std::set<std::string> seen;
        auto look = [&] {
          for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            if (e.path().filename().string().rfind(fs::kDeletingPrefix, 0) != 0) continue;
            if (e.is_regular_file()) seen.insert("beside");
            if (e.is_directory() && !std::filesystem::is_empty(e.path())) seen.insert("in a private folder");
          }
        };
        test::FaultHookGuard faults([&](fs::SysOp op, const std::string& path) {
          if (op != fs::SysOp::kDelete) return 0;
          look();
          return failing.count(path) ? EACCES : 0;
        });
        fs::GroupDeleter deleter(threads, std::chrono::microseconds(0), privateFolders);
        std::vector<fs::DeleteResult> results;
        deleter.Delete(files, results);
        faults.Clear();
        const std::set<std::string> folders = PrivateFolders(dir.path());
        // Only a group the threads share is deleted in private folders.
        if (privateFolders && threads > 1 && static_cast<std::size_t>(n) >= fs::GroupDeleter::kSpreadFrom) {
          // One folder a thread at most, each left empty.
          EXPECT_GE(folders.size(), 1u);
          EXPECT_LE(folders.size(), threads);
          EXPECT_EQ(seen, std::set<std::string>{"in a private folder"});
          for (const std::string& f : folders) EXPECT_TRUE(std::filesystem::is_empty(f)) << f;
          deleter.SyncPrivateFolders();
          EXPECT_TRUE(deleter.RemovePrivateFolders());
          EXPECT_TRUE(PrivateFolders(dir.path()).empty());
        } else {
          EXPECT_TRUE(folders.empty());
          EXPECT_EQ(seen, std::set<std::string>{"beside"});
        }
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

// A private folder that went away after its first use (removed, or a file
// put in its place): the files of the next group are still deleted, hidden
// beside themselves, rather than taken for gone or failed while they stay
// with their records made final; the folders' sync and removal pass it over.
TEST_F(GroupDeleterTest, APrivateFolderThatWentAwayLeavesNoFileBehind) {
  for (bool fileInItsPlace : {false, true}) {
    SCOPED_TRACE(fileInItsPlace ? "a file in its place" : "removed");
    const std::string prefix = fileInItsPlace ? "r" : "g";
    // Groups the two threads share: their files are deleted in private folders.
    const std::size_t n = fs::GroupDeleter::kSpreadFrom;
    fs::GroupDeleter deleter(2, std::chrono::microseconds(0), true);
    std::vector<fs::DeleteResult> results;
    deleter.Delete(MakeFiles(static_cast<int>(n), prefix + "first"), results);
    for (const fs::DeleteResult& r : results) ASSERT_EQ(r.outcome, Outcome::kDeleted);
    const std::set<std::string> folders = PrivateFolders(dir.path());
    ASSERT_GE(folders.size(), 1u);
    for (const std::string& folder : folders) {
      std::filesystem::remove(folder);
      if (fileInItsPlace) WriteBytes(folder, "");
    }

    const std::vector<fs::StampedName> files = MakeFiles(static_cast<int>(n), prefix);
    deleter.Delete(files, results);
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(results[i].outcome, Outcome::kDeleted) << files[i].name;
      EXPECT_FALSE(Exists(files[i].name)) << files[i].name;
    }
    EXPECT_NO_THROW(deleter.SyncPrivateFolders());
    EXPECT_TRUE(deleter.RemovePrivateFolders());
    if (fileInItsPlace)
      for (const std::string& folder : folders) std::filesystem::remove(folder);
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
