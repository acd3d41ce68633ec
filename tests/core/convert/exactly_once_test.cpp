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

  // The journal a run leaves when it is killed: the digest as it is now,
  // its final bytes the first `committed`, and a group whose records end at
  // `after`.
  // Its ends are the digest's bytes before those lengths, as the run saw
  // them (`written`, the digest as the run wrote it).
  void LeaveJournal(std::int64_t committed, std::int64_t after, const std::vector<std::string>& group,
                    std::string written = {}) {
    JournalState state;
    state.digest = kDigest;
    const fs::FileStamp d = fs::LinkStamp(dir / kDigest);
    // The disk came back under another device number, as a loop device or a
    // disk mounted again after a power cut may.
    const std::uint64_t thenDev = d.dev + 1;
    state.digestDev = thenDev;
    state.digestIno = d.ino;
    state.committed = committed;
    state.after = after;
    if (written.empty()) written = Digest();
    auto before = [&](std::int64_t at) {
      const std::size_t end = std::min(static_cast<std::size_t>(at), written.size());
      const std::size_t n = std::min<std::size_t>(end, kEndBytes);
      return written.substr(end - n, n);
    };
    state.committedEnd = before(committed);
    state.afterEnd = before(after);
    for (const std::string& name : group) {
      state.group.push_back({name, fs::LinkStamp(dir / name)});
      state.group.back().stamp.dev = thenDev;
    }
    // A killed run's journal may end in a record cut short: it is not read.
    WriteBytes(dir / kJournalName, EncodeJournalRecord(state) + EncodeJournalRecord(state).substr(0, 20));
  }

  test::TempDir dir, appDir;
  test::ScriptedPrompter ui;
  FixedClock clock;
  PostModule pm;
};

TEST(RunJournal, TheLastWholeRecordHoldsAndATornOrForeignOneIsNotRead) {
  JournalState a;
  a.digest = kDigest;
  a.committed = a.after = 10;
  JournalState b = a;
  b.after = 99;
  b.group.push_back({"formpost", {5, 7, 1, 2}});
  const std::string ra = EncodeJournalRecord(a), rb = EncodeJournalRecord(b);
  std::string flipped = ra + rb;
  flipped[ra.size() + 30] ^= 1;
  struct Case {
    const char* what;
    std::string bytes;
    std::int64_t after;  // -1: no record
  } cases[] = {
      {"two whole records", ra + rb, 99},
      {"the second cut short", ra + rb.substr(0, rb.size() - 1), 10},
      {"the second's bytes changed", flipped, 10},
      {"nothing", "", -1},
      {"no journal at all", "not a journal, just text\r\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<JournalState> last = LastJournalRecord(c.bytes);
    ASSERT_EQ(last.has_value(), c.after >= 0);
    if (!last) continue;
    EXPECT_EQ(last->after, c.after);
    if (c.after == 99) {
      ASSERT_EQ(last->group.size(), 1u);
      EXPECT_EQ(last->group[0].name, "formpost");
      EXPECT_EQ(last->group[0].stamp, (fs::FileStamp{5, 7, 1, 2}));
    }
  }
}

// A run killed after its group's records were synced and written down, with
// some of the group's files still there, and the records of the next files
// already appended (never synced, their files not deleted): the next run
// deletes what is left of the group without recording it again, cuts off the
// records beyond the group, and records the other files once.
TEST_F(ExactlyOnce, AGroupWrittenDownBeforeTheKillIsFinishedAndWhatFollowedItIsCutOff) {
  const std::string earlier = Rec("old: 1", 1) + kSig;
  Post("formpos1", "c=3");
  Post("formpos2", "b=2");
  Post("formpost", "a=1");
  const std::string group = Rec("a: 1", 1) + Rec("b: 2", 2);
  WriteBytes(dir / kDigest, earlier + group + Rec("c: 3", 3));
  LeaveJournal(static_cast<std::int64_t>(earlier.size()), static_cast<std::int64_t>((earlier + group).size()),
               {"formpost", "formpos2"});
  // formpos2 was deleted before the kill; formpost was not yet.
  std::filesystem::remove(dir / "formpos2");

  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{});
  EXPECT_EQ(Digest(), earlier + group + Rec("c: 3", 1) + kSig);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{kDigest});
}

// A power cut lost the group's records although its state was written down
// (a journal whose group the digest does not hold: another digest file, or
// one shorter than the group's end): nothing of it is deleted, and each file
// is recorded once.
TEST_F(ExactlyOnce, AGroupTheDigestDoesNotHoldIsUndoneAndItsFilesRecordedOnce) {
  enum { kCutShort, kReplaced, kSameInodeOtherBytes };
  for (int how : {kCutShort, kReplaced, kSameInodeOtherBytes}) {
    SCOPED_TRACE(how == kCutShort   ? "the digest cut short by the power cut"
                 : how == kReplaced ? "the digest replaced since (an editor's save)"
                                    : "another file that took the name and the inode number");
    Empty(dir.path());
    Post("formpos1", "b=2");
    Post("formpost", "a=1");
    const std::string earlier = Rec("old: 1", 1) + kSig;
    const std::string torn = "issued:  07/01/97 10:20:30\r\nread-";
    WriteBytes(dir / kDigest, earlier + torn);
    LeaveJournal(static_cast<std::int64_t>(earlier.size()), static_cast<std::int64_t>(earlier.size() + 400),
                 {"formpost", "formpos1"}, how == kSameInodeOtherBytes ? std::string(earlier.size(), 'x') : "");
    std::string expected = how == kSameInodeOtherBytes ? earlier + torn + "\r\n" : earlier;
    if (how == kReplaced) {
      // The user's own text now stands at the name: nothing of it is cut.
      const std::string mine = earlier + "my notes\r\n";
      WriteBytes(dir / "saved.tmp", mine);
      std::filesystem::rename(dir / "saved.tmp", dir / kDigest);
      expected = mine;
    }
    EXPECT_EQ(Run(), ConvertOutcome::kShown);
    EXPECT_EQ(Digest(), expected + Rec("a: 1", 1) + Rec("b: 2", 2) + kSig);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{kDigest});
  }
}

// After the kill the user edited the digest beyond the group's end: ticked
// a record there or added a note below it, written into the same file (an
// editor that writes in place, or a save whose new file got the freed inode
// number back, as ext4 gives it on the second save).  The group is still
// finished, but nothing the user wrote is cut off: the records kept beyond
// it are recorded again rather than the user's text lost.
TEST_F(ExactlyOnce, TheUsersEditsBeyondTheGroupAreNeverCutOff) {
  struct Case {
    const char* what;
    std::string (*edit)(const std::string& tail);
  } cases[] = {
      {"a note below the last record", [](const std::string& tail) { return tail + "called back, all done\r\n"; }},
      {"a record beyond the group ticked read-[x]",
       [](const std::string& tail) {
         std::string t = tail;
         t.replace(t.find("read-[]"), 7, "read-[x]");
         return t;
       }},
      {"a note below the signature line", [](const std::string& tail) { return tail + kSig + "note\r\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Empty(dir.path());
    const std::string earlier = Rec("old: 1", 1) + kSig;
    Post("formpos1", "c=3");
    Post("formpos2", "b=2");
    Post("formpost", "a=1");
    const std::string group = Rec("a: 1", 1) + Rec("b: 2", 2);
    WriteBytes(dir / kDigest, earlier + group + Rec("c: 3", 3));
    LeaveJournal(static_cast<std::int64_t>(earlier.size()), static_cast<std::int64_t>((earlier + group).size()),
                 {"formpost", "formpos2"});
    std::filesystem::remove(dir / "formpos2");
    const std::string edited = earlier + group + c.edit(Rec("c: 3", 3));
    const auto inode = fs::LinkStamp(dir / kDigest).ino;
    WriteBytes(dir / kDigest, edited);
    ASSERT_EQ(fs::LinkStamp(dir / kDigest).ino, inode);

    EXPECT_EQ(Run(), ConvertOutcome::kShown);
    EXPECT_EQ(Digest(), edited + Rec("c: 3", 1) + kSig);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{kDigest});
  }
}

// Killed between the rename for the last look and the delete: the file
// under its private name (beside the others, or in a deleter's private
// folder) is deleted when its record is held, and gets its name back (and is
// converted) when it is not.  The private folder goes with it.
TEST_F(ExactlyOnce, AFileLeftUnderItsPrivateNameIsDeletedOrGivenItsNameBack) {
  const std::string folder = std::string(fs::kDeletingPrefix) + "f0f0f0f0f0f0";
  for (bool inFolder : {false, true}) {
    for (bool held : {true, false}) {
      SCOPED_TRACE(std::string(held ? "its record is in the digest" : "its record was lost") +
                   (inFolder ? ", in a private folder" : ", beside the others"));
      Empty(dir.path());
      Post("formpost", "a=1");
      const std::string record = Rec("a: 1", 1);
      WriteBytes(dir / kDigest, held ? record : "");
      LeaveJournal(0, static_cast<std::int64_t>(record.size()), {"formpost"});
      std::string hidden = std::string(fs::kDeletingPrefix) + "0123456789ab";
      if (inFolder) {
        std::filesystem::create_directory(dir / folder);
        hidden = folder + "/" + hidden;
      }
      std::filesystem::rename(dir / "formpost", dir / hidden);

      EXPECT_EQ(Run(), held ? ConvertOutcome::kNoFiles : ConvertOutcome::kShown);
      EXPECT_EQ(Digest(), held ? record : Rec("a: 1", 1) + kSig);
      EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{kDigest});
    }
  }
}

// A failing disk that lets the rename for the last look through, then
// fails that look and the rename back: the file is left under its private
// name, and the journal stays with its group, so that the next run finds
// it and deletes it (its record is in the digest) rather than leaving it
// hidden for ever.
TEST_F(ExactlyOnce, AFileThatCouldNotGetItsNameBackIsFinishedByTheNextRun) {
  KORRIMO_POSIX_ONLY(
      "the last look that fails here is the one at the read "
      "lease, which Windows has not");
  Post("formpost", "a=1");
  bool renamed = false;
  fs::SetFaultHook([&](fs::SysOp op, const std::string& path) {
    if (fs::BaseName(path) != "formpost") return 0;
    if (op == fs::SysOp::kRename) {
      if (renamed) return EIO;
      renamed = true;
    }
    if (op == fs::SysOp::kLease && renamed) return EIO;
    return 0;
  });
  EXPECT_EQ(Run(), ConvertOutcome::kEnded);
  fs::SetFaultHook(nullptr);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"auto!fuct: 57"});
  const std::vector<std::string> left = Entries(dir.path());
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0].rfind(fs::kDeletingPrefix, 0), 0u) << left[0];
  EXPECT_EQ(left[1], kJournalName);
  EXPECT_EQ(left[2], kDigest);

  EXPECT_EQ(Run(), ConvertOutcome::kNoFiles);
  EXPECT_EQ(Digest(), Rec("a: 1", 1));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{kDigest});
}

// A writer that opens the formpost's name at the last moment, after the
// run's last look: before, its bytes went into the file the run then
// unlinked (5 of 2,100 lost).  Now the file has left its name by then, so
// the writer makes a new file, which the run takes in as an arrival.  A
// writer that comes just before the file leaves its name is seen by the look
// after the rename (without leases, by the size and time): the file is kept
// for the next run.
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
      {"after the last look, just before the unlink", fs::SysOp::kDelete, true},
      {"just before it leaves its name for the last look", fs::SysOp::kRename, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    Empty(dir.path());
    Post("formpost", "a=1");
    bool wrote = false;
    fs::SetFaultHook([&](fs::SysOp op, const std::string& path) {
      if (op == fs::SysOp::kLease) return EINVAL;  // no lease: the writer's open does not wait
      if (op == c.op && fs::BaseName(path) == "formpost" && !wrote) {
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
    EXPECT_EQ(Run(noQuiet), ConvertOutcome::kShown);
    fs::SetFaultHook(nullptr);
    EXPECT_TRUE(wrote);
    if (c.sameRun) {
      const std::string digest = Digest();
      EXPECT_EQ(digest.substr(0, Rec("a: 1", 1).size()), Rec("a: 1", 1));
      EXPECT_NE(digest.find("\r\n\r\nb: 2\r\nc: 3\r\n\r\n___________________#2^"), std::string::npos);
    } else {
      EXPECT_EQ(ReadBytes(dir / "formpost"), "b=2&c=3");
      EXPECT_EQ(Digest(), Rec("a: 1", 1) + kSig);
      test::SetModifiedTime(dir / "formpost", At1020_30());
      EXPECT_EQ(Run(), ConvertOutcome::kShown);
      EXPECT_EQ(Digest(), Rec("a: 1", 1) + kSig + Rec("b: 2\r\nc: 3", 1) + kSig);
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
    if (op == fs::SysOp::kRead && fs::BaseName(path) == "formpos2" && !appended) {
      appended = true;
      WriteBytes(dir / "formpost", "a=1&a2=2");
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
    if (op == fs::SysOp::kStat && fs::BaseName(path) == "formpost" && !appended) {
      appended = true;
      WriteBytes(dir / "formpost", "a=1&a2=2");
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

// A journal planted by another user in a shared folder would make the run
// delete and cut what it says: it is refused by name, and nothing is done.
TEST_F(ExactlyOnce, AJournalThatIsNotTheUsersOwnFileIsRefusedAndNothingIsDone) {
  KORRIMO_POSIX_ONLY("symbolic links and owners of POSIX systems");
  Post("formpost", "a=1");
  WriteBytes(appDir / "elsewhere", "x");
  std::filesystem::create_symlink(appDir / "elsewhere", dir / kJournalName);
  EXPECT_EQ(Run(), ConvertOutcome::kEnded);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"auto!fuct: 75"});
  EXPECT_EQ(ui.Details(), std::vector<std::string>{fs::JoinPath(fs::CurrentDirectory(), kJournalName) +
                                                   "\nIt is a symbolic link.\nNothing was converted."});
  EXPECT_EQ(ReadBytes(dir / "formpost"), "a=1");
  EXPECT_FALSE(Exists(dir / kDigest));
  EXPECT_EQ(ReadBytes(appDir / "elsewhere"), "x");
}

}  // namespace
}  // namespace korrimo
