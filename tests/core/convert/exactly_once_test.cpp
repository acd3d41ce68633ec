// Every submission recorded exactly once: what a run cut short leaves is
// finished or undone by the next one, as its journal says; a file that
// changes or that a writer comes for before its group is durable leaves no
// record; a writer that opens a formpost's name at the last moment never
// writes into a file about to go; a formpost still being delivered (a second
// name) waits for the next run.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/convert/convert_run.h"
#include "core/convert/run_journal.h"
#include "core/platform/directories.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_dates.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"
#include "core/platform/leased_file.h"
#include "core/platform/paths.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

using test::Exists;
using test::ReadBytes;
using test::WriteBytes;

constexpr const char* kDigest = "1_7_97.txt";
const std::string kSig = std::string(44, ' ') + "korrimo post converter\r\n";

std::time_t At1020_30() {
  std::tm tm{};
  tm.tm_year = 97;
  tm.tm_mon = 6;
  tm.tm_mday = 1;
  tm.tm_hour = 10;
  tm.tm_min = 20;
  tm.tm_sec = 30;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Every entry of the folder, hidden ones included, sorted.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void Empty(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
}

std::string Rec(const std::string& decoded, int n) {
  return FormatRecord(fs::FormatDateTime(At1020_30()), decoded, static_cast<std::int16_t>(n));
}

class ExactlyOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    pm.AppDir = appDir.path();
    pm.AutoPath = dir.path();
    pm.FileFilter = "form*";
    pm.CrLf = "\r\n";
    clock.SetDate(1997, 7, 1);
  }
  void TearDown() override { fs::SetFaultHook(nullptr); }

  void Post(const std::string& name, const std::string& bytes) {
    WriteBytes(dir / name, bytes);
    test::SetModifiedTime(dir / name, At1020_30());
  }
  ConvertOutcome Run(ConvertOptions options = {}) {
    ui.shown.clear();
    return ConvertRun(pm, ui, clock, [](const std::string&) {}, options);
  }
  std::string Digest() const { return ReadBytes(dir / kDigest); }

  test::TempDir dir, appDir;
  test::ScriptedPrompter ui;
  FixedClock clock;
  PostModule pm;
};

TEST_F(ExactlyOnce, AWriterWhoOpensTheNameAtTheLastMomentLosesNothing) {
  KORRIMO_POSIX_ONLY(
      "the writer opens a file that the run holds open, which "
      "Windows refuses to delete or rename");
#ifndef _WIN32
  struct Case {
    const char* when;
    fs::SysOp op;  // the writer comes just before this call on formpost
    bool sameRun;  // its new file is converted by the same run
  } cases[] = {
      // The file has its private name: the writer makes a new file.
      {"after the file was taken, just before its unlink", fs::SysOp::kDelete, true},
      // The writer empties and writes the file the run opened: the run sees
      // the change and gives it back; the writer's bytes are recorded once,
      // by the next run (what it emptied was the writer's to empty).
      {"just before the file is taken", fs::SysOp::kRename, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    Empty(dir.path());
    Post("formpost", "a=1");
    bool wrote = false;
    fs::SetFaultHook([&](fs::SysOp op, const std::string& path) {
      if (op == fs::SysOp::kLease) return EINVAL;  // no lease: the writer's open does not wait
      if (op == c.op && test::ShownName(path) == "formpost" && !wrote) {
        wrote = true;
        const int fd = ::open((dir / "formpost").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "b=2&c=3", 7), 7);
        ::close(fd);
      }
      return 0;
    });
    ConvertOptions noQuiet;
    noQuiet.quietTime = std::chrono::milliseconds(0);
    const ConvertOutcome first = Run(noQuiet);
    fs::SetFaultHook(nullptr);
    EXPECT_TRUE(wrote);
    if (c.sameRun) {
      EXPECT_EQ(first, ConvertOutcome::kShown);
      const std::string digest = Digest();
      EXPECT_EQ(digest.substr(0, Rec("a: 1", 1).size()), Rec("a: 1", 1));
      EXPECT_NE(digest.find("\r\n\r\nb: 2\r\nc: 3\r\n\r\n___________________#2^"), std::string::npos);
    } else {
      EXPECT_EQ(first, ConvertOutcome::kNoFiles);
      EXPECT_EQ(ReadBytes(dir / "formpost"), "b=2&c=3");
      test::SetModifiedTime(dir / "formpost", At1020_30());
      EXPECT_EQ(Run(), ConvertOutcome::kShown);
      EXPECT_EQ(Digest(), Rec("b: 2\r\nc: 3", 1) + kSig);
    }
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{kDigest});
  }
#endif
}

// Where no lease can be had, a writer that pauses and goes on after the
// read got half a record and lost the rest.  A file that changes before
// its group is made durable leaves no record: the records after it move up
// and are numbered anew, and the next run converts it whole.
TEST_F(ExactlyOnce, AFileThatChangesBeforeItsGroupIsDurableLeavesNoRecord) {
  Post("formpos1", "b=1");
  Post("formpos2", "c=1");
  Post("formpost", "a=1");
  bool appended = false;
  fs::SetFaultHook([&](fs::SysOp op, const std::string& path) {
    if (op == fs::SysOp::kLease) return EINVAL;
    // formpost was read first; its writer goes on while formpos2 is read.
    if (op == fs::SysOp::kRead && test::ShownName(path) == "formpos2" && !appended) {
      appended = true;
      WriteBytes(test::TakenOrNamed(dir.path(), "formpost"), "a=1&a2=2");
    }
    return 0;
  });
  ConvertOptions noQuiet;
  noQuiet.quietTime = std::chrono::milliseconds(0);
  EXPECT_EQ(Run(noQuiet), ConvertOutcome::kShown);
  fs::SetFaultHook(nullptr);
  EXPECT_TRUE(appended);
  EXPECT_EQ(Digest(), Rec("c: 1", 1) + Rec("b: 1", 2) + kSig);
  EXPECT_EQ(ReadBytes(dir / "formpost"), "a=1&a2=2");
  test::SetModifiedTime(dir / "formpost", At1020_30());
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(Digest(), Rec("c: 1", 1) + Rec("b: 1", 2) + kSig + Rec("a: 1\r\na2: 2", 1) + kSig);
}

// When every record of a run is taken back so, the run ends as one that
// found nothing to convert, and leaves no journal (nor the digest it made).
TEST_F(ExactlyOnce, ARunWhoseOnlyRecordIsTakenBackLeavesNothingBehind) {
  Post("formpost", "a=1");
  bool appended = false;
  fs::SetFaultHook([&](fs::SysOp op, const std::string& path) {
    if (op == fs::SysOp::kLease) return EINVAL;
    // The first look at the name after the read is the one before the sync.
    if (op == fs::SysOp::kStat && test::ShownName(path) == "formpost" && !appended) {
      appended = true;
      WriteBytes(test::TakenOrNamed(dir.path(), "formpost"), "a=1&a2=2");
    }
    return 0;
  });
  ConvertOptions noQuiet;
  noQuiet.quietTime = std::chrono::milliseconds(0);
  EXPECT_EQ(Run(noQuiet), ConvertOutcome::kNoFiles);
  fs::SetFaultHook(nullptr);
  EXPECT_TRUE(appended);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"formpost"});
}

// The collector delivers a formpost by linking its temporary file to the
// formpost's name, then taking the temporary name away: while both names
// stand, the formpost is still being delivered and waits for the next run.
TEST_F(ExactlyOnce, AFormpostWithASecondNameIsLeftForTheNextRun) {
  Post("formpos1", "b=1");
  Post("formpost", "a=1");
  const std::string temp = dir / ".korrimo-collect.77.0";
  ASSERT_TRUE(fs::LinkNewName(dir / "formpost", temp));
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(Digest(), Rec("b: 1", 1) + kSig);
  EXPECT_TRUE(Exists(dir / "formpost"));
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Files still being written, left for the next run: 1"});
  std::filesystem::remove(temp);
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(Digest(), Rec("b: 1", 1) + kSig + Rec("a: 1", 1) + kSig);
  EXPECT_FALSE(Exists(dir / "formpost"));
}

}  // namespace
}  // namespace korrimo
