// The world does not hold still during a run: a second run of the same
// folder, a digest replaced or planted as a link, the program's own file
// among the formposts.  Nothing is lost, nothing recorded twice, nothing
// written through a link the run did not make.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/convert/convert_run.h"
#include "core/platform/directories.h"
#include "core/platform/fault_hook.h"
#include "core/platform/paths.h"
#include "reliability/submissions.h"
#include "support/fault_hook_guard.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

constexpr const char* kDigest = "1_7_97.txt";
constexpr const char* kWaiting = "waiting for another conversion of this folder to end";

TEST(SecondRun, ARunWaitsForTheFolderLockAndSaysSoAndCancelEndsIt) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled while waiting" : "the other run ends");
    TempDir dir, app;
    const auto subs = MakeSubmissions(5, 21);
    WriteSubmissions(dir.path(), subs);
    auto other = std::make_unique<fs::DirectoryLock>(dir.path());  // another run holds the folder
    ASSERT_TRUE(other->TryLock());
    Conversion run(app.path(), dir.path());
    run.ui.onProgress = [](int, int, const std::string&) { return true; };
    int waits = 0;
    run.ui.onWaiting = [&](const std::string& text) {
      EXPECT_EQ(text, kWaiting);
      // Nothing is touched while the other run works.
      EXPECT_EQ(FilesIn(dir.path()).size(), subs.size());
      if (++waits == 3) {
        if (cancel) return false;
        other.reset();
      }
      return true;
    };
    const ConvertOutcome outcome = run.Run();
    EXPECT_EQ(waits, 3);
    if (cancel) {
      EXPECT_EQ(outcome, ConvertOutcome::kEnded);
      EXPECT_TRUE(run.ui.Messages().empty());
      EXPECT_EQ(run.shownCount, 0);
      EXPECT_EQ(run.ui.progressFinished, 1);
      EXPECT_EQ(FilesIn(dir.path()).size(), subs.size());
      EXPECT_FALSE(Exists(dir / kDigest));
    } else {
      EXPECT_EQ(outcome, ConvertOutcome::kShown);
      EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
    }
    EXPECT_TRUE(NothingLost(dir.path(), kDigest, subs));
  }
}

TEST(SecondRun, TwoRunsAtOnceRecordEachFileOnceAndOneThatFailsCutsOffNothingOfTheOther) {
  // The first run stops at its first sync until the second one has come
  // (it waits for the folder, or, without the lock, has converted
  // everything); then that sync succeeds or fails with EIO.
  test::FaultHookGuard faults;
  for (int failure : {0, EIO}) {
    SCOPED_TRACE(failure ? "the first run fails" : "no failure");
    TempDir dir, app;
    const auto subs = MakeSubmissions(200, 5);
    WriteSubmissions(dir.path(), subs);
    Conversion first(app.path(), dir.path()), second(app.path(), dir.path());
    std::atomic<bool> secondWaits{false}, secondDone{false};
    second.ui.onProgress = [](int, int, const std::string&) { return true; };
    second.ui.onWaiting = [&](const std::string&) {
      secondWaits = true;
      return true;
    };
    std::thread secondThread;
    const std::thread::id firstId = std::this_thread::get_id();
    faults.Set([&](fs::SysOp op, const std::string& path) {
      if (std::this_thread::get_id() != firstId || op != fs::SysOp::kSync || test::ShownName(path) != kDigest ||
          secondThread.joinable())
        return 0;
      secondThread = std::thread([&] {
        second.Run();
        secondDone = true;
      });
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!secondWaits && !secondDone && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return failure;
    });
    const ConvertOutcome outcome = first.Run();
    ASSERT_TRUE(secondThread.joinable());
    secondThread.join();
    faults.Clear();

    // The digest of 200 records is too long to show.  The second run finds
    // nothing left when the first did it all, and everything when it failed.
    const std::string tooLong = DigestTooLongMessage(kDigest);
    EXPECT_EQ(outcome, failure ? ConvertOutcome::kEnded : ConvertOutcome::kTooLong);
    EXPECT_EQ(first.ui.Messages(), std::vector<std::string>{failure ? "auto!fuct: 57" : tooLong});
    EXPECT_EQ(second.ui.Messages(),
              std::vector<std::string>{failure ? tooLong : "No formpost files in directory: " + dir.path()});
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
    EXPECT_TRUE(NothingLost(dir.path(), kDigest, subs));
    const DigestScan scan = ScanDigest(ReadBytes(dir / kDigest));
    int twice = 0;
    for (const Submission& s : subs) twice += scan.complete.count(s.decoded) && scan.complete.at(s.decoded) > 1;
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(scan.torn, 0);
  }
}

TEST(SecondRun, AFileTakenAwayAfterTheRunListedItIsSkippedAndTheAutoPathStands) {
  // Another program removes the file between the run's listing and its
  // open, which looks at the file and reads it: the file is skipped as gone,
  // without a message and without taking the auto-path for gone, and the
  // run goes on.
  test::FaultHookGuard faults;
  TempDir dir, app;
  const auto subs = MakeSubmissions(3, 6);
  WriteSubmissions(dir.path(), subs);
  int opens = 0;
  faults.Set([&](fs::SysOp op, const std::string& path) {
    if (op == fs::SysOp::kOpen && test::ShownName(path) == subs[1].name && ++opens == 1) std::remove(path.c_str());
    return 0;
  });
  Conversion run(app.path(), dir.path());
  EXPECT_EQ(run.Run(), ConvertOutcome::kShown);
  faults.Clear();
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(run.ui.Messages(), std::vector<std::string>{});
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
  const DigestScan scan = ScanDigest(ReadBytes(dir / kDigest));
  EXPECT_EQ(scan.complete.size(), 2u);
  EXPECT_EQ(scan.complete.count(subs[0].decoded) + scan.complete.count(subs[2].decoded), 2u);
}

TEST(SecondRun, ADigestReplacedDuringTheRunStopsItBeforeItDeletesAnything) {
  // An editor saves the digest by writing a copy and renaming it over the
  // name, while the run has records in the old file waiting for their sync.
  KORRIMO_POSIX_ONLY("Windows refuses to rename a file over one that is open, as the run's digest is");
  test::FaultHookGuard faults;
  TempDir dir, app;
  const auto subs = MakeSubmissions(40, 8);
  WriteSubmissions(dir.path(), subs);
  WriteBytes(dir / kDigest, "earlier\r\n");
  const std::string edited = "earlier, edited\r\n";
  bool replaced = false;
  faults.Set([&](fs::SysOp op, const std::string& path) {
    if (op == fs::SysOp::kSync && test::ShownName(path) == kDigest && !replaced) {
      replaced = true;
      WriteBytes(dir / "copy.tmp", edited);
      EXPECT_EQ(::rename((dir / "copy.tmp").c_str(), (dir / kDigest).c_str()), 0);
    }
    return 0;
  });
  Conversion run(app.path(), dir.path());
  EXPECT_EQ(run.Run(), ConvertOutcome::kEnded);
  faults.Clear();
  ASSERT_TRUE(replaced);
  EXPECT_EQ(run.ui.Messages(), std::vector<std::string>{"auto!fuct: 75"});
  EXPECT_EQ(run.shownCount, 0);
  // Every formpost is still there; the digest is the user's.
  EXPECT_EQ(FilesIn(dir.path()).size(), subs.size() + 1);
  EXPECT_EQ(ReadBytes(dir / kDigest), edited);
  EXPECT_TRUE(NothingLost(dir.path(), kDigest, subs));

  run.ui.shown.clear();
  EXPECT_EQ(run.Run(), ConvertOutcome::kShown);
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
  EXPECT_EQ(ReadBytes(dir / kDigest).substr(0, edited.size()), edited);
  EXPECT_TRUE(NothingLost(dir.path(), kDigest, subs));
}

// The detail of the message that refuses today's digest, read in the
// auto-path (the current directory after a run).
std::string RefusedDetail(const std::string& why) {
  return fs::JoinPath(fs::CurrentDirectory(), kDigest) + "\n" + why + "\nNothing was converted.";
}

TEST(SecondRun, ADigestNameThatIsASymbolicLinkIsRefusedAndNothingIsConverted) {
  KORRIMO_POSIX_ONLY("a symbolic link needs an administrator's privilege on Windows");
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a link to nothing" : "a link to a private file");
    TempDir dir, app;
    const auto subs = MakeSubmissions(3, 2);
    WriteSubmissions(dir.path(), subs);
    const std::string target = app / "private.txt";
    if (!dangling) WriteBytes(target, "private\r\n");
    std::filesystem::create_symlink(target, dir / kDigest);
    Conversion run(app.path(), dir.path());
    EXPECT_EQ(run.Run(), ConvertOutcome::kEnded);
    EXPECT_EQ(run.ui.Messages(), std::vector<std::string>{"auto!fuct: 75"});
    EXPECT_EQ(run.ui.Details(), std::vector<std::string>{RefusedDetail("It is a symbolic link.")});
    EXPECT_EQ(run.shownCount, 0);
    EXPECT_TRUE(run.shown.empty());
    if (dangling) {
      EXPECT_FALSE(Exists(target));
    } else {
      EXPECT_EQ(ReadBytes(target), "private\r\n");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / kDigest));
    for (const Submission& s : subs) EXPECT_EQ(ReadBytes(dir / s.name), s.bytes);
  }
}

// In a shared folder (sticky and group-writable) another user could make
// today's digest name beforehand: his own file that everyone may write, or a
// second name of one of his.  Every record went into it, the formposts were
// deleted, and he read them and emptied it (3 of 3 lost).  A FIFO or a
// folder there made every run of the day fail with 68 or 75 and no word why.
TEST(SecondRun, ADigestThatIsNotTheUsersOwnFileWithOneNameIsRefusedByNameAndNothingIsConverted) {
  KORRIMO_POSIX_ONLY("FIFOs, owners and hard links of POSIX systems");
#ifndef _WIN32
  struct Case {
    const char* what;
    const char* why;
    bool needsRoot;
  };
  const Case cases[] = {
      {"another user's file that everyone may write", "It belongs to another user.", true},
      {"a second name of another file", "It has more than one name (a hard link).", false},
      {"a FIFO", "It is a named pipe (a FIFO), not a file.", false},
      {"a folder", "It is a folder, not a file.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) {
      std::printf("not tried without root (a file of another user): %s\n", c.what);
      continue;
    }
    TempDir dir, app;
    const auto subs = MakeSubmissions(3, 4);
    WriteSubmissions(dir.path(), subs);
    const std::string digest = dir / kDigest, other = app / "his.txt";
    const std::string planted = "his own text\r\n";
    if (c.why == std::string("It belongs to another user.")) {
      WriteBytes(digest, planted);
      ASSERT_EQ(::chown(digest.c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(digest.c_str(), 0666), 0);
    } else if (c.why == std::string("It has more than one name (a hard link).")) {
      WriteBytes(other, planted);
      ASSERT_EQ(::link(other.c_str(), digest.c_str()), 0);
    } else if (c.why == std::string("It is a folder, not a file.")) {
      std::filesystem::create_directory(digest);
    } else {
      ASSERT_EQ(::mkfifo(digest.c_str(), 0666), 0);
    }
    Conversion run(app.path(), dir.path());
    EXPECT_EQ(run.Run(), ConvertOutcome::kEnded);
    EXPECT_EQ(run.ui.Messages(), std::vector<std::string>{"auto!fuct: 75"});
    EXPECT_EQ(run.ui.Details(), std::vector<std::string>{RefusedDetail(c.why)});
    EXPECT_EQ(run.shownCount, 0);
    for (const Submission& s : subs) EXPECT_EQ(ReadBytes(dir / s.name), s.bytes);
    if (std::filesystem::is_regular_file(digest)) {
      EXPECT_EQ(ReadBytes(digest), planted);
    }
    std::vector<std::string> expected;
    for (const Submission& s : subs) expected.push_back(s.name);
    expected.push_back(kDigest);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(dir.path()), expected);
  }
#endif
}

TEST(SecondRun, TheRunningProgramsOwnFileIsNeverConvertedWhateverItsName) {
  // A second name for the running program's file, in a folder beside it
  // (a hard link must stay on its file system), among the formposts.
#ifdef _WIN32
  const std::string exe = fs::JoinPath(fs::ApplicationDirectory(), "reliability_tests.exe");
#else
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  const std::string exe(buf, static_cast<std::size_t>(n));
#endif
  const std::string dir =
      fs::DirName(exe) + "/own-file." +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
  MakeDir(dir);
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{dir};
  std::error_code linked;
  std::filesystem::create_hard_link(exe, dir + "/formpost", linked);
  if (linked)
    GTEST_SKIP() << "cannot give the program a second name here (" << linked.message() << "); not tested here";
  WriteBytes(dir + "/formpos1", "a=1");
  TempDir app;
  Conversion run(app.path(), dir);
  run.pm.FileFilter = "*";
  EXPECT_EQ(run.Run(), ConvertOutcome::kShown);
  EXPECT_TRUE(run.ui.Messages().empty());
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{kDigest, "formpost"}));
  const DigestScan scan = ScanDigest(ReadBytes(dir + "/" + kDigest));
  EXPECT_EQ(scan.complete.size(), 1u);
  EXPECT_EQ(scan.complete.count("a: 1"), 1u);
}

}  // namespace
}  // namespace korrimo::test
