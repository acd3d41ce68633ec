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
#include "support/fault_hook_guard.h"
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
  // The fault hook of a test, taken away when its fixture goes.
  test::FaultHookGuard hook;

  void Post(const std::string& name, const std::string& bytes) {
    WriteBytes(dir / name, bytes);
    test::SetModifiedTime(dir / name, At1020_30());
  }
  ConvertOutcome Run(ConvertOptions options = {}) {
    ui.shown.clear();
    return ConvertAndShow(pm, ui, clock, [](const std::string&) {}, options);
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
    hook.Set([&](fs::SysOp op, const std::string& path) {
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
    hook.Clear();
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
  hook.Set([&](fs::SysOp op, const std::string& path) {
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
  hook.Clear();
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
  int looks = 0;
  hook.Set([&](fs::SysOp op, const std::string& path) {
    if (op == fs::SysOp::kLease) return EINVAL;
    // The first look at the file is the one right after it was taken; the
    // second, after its record, the one before the sync.
    if (op == fs::SysOp::kStat && test::ShownName(path) == "formpost" && ++looks == 2 && !appended) {
      appended = true;
      WriteBytes(test::TakenOrNamed(dir.path(), "formpost"), "a=1&a2=2");
    }
    return 0;
  });
  ConvertOptions noQuiet;
  noQuiet.quietTime = std::chrono::milliseconds(0);
  EXPECT_EQ(Run(noQuiet), ConvertOutcome::kNoFiles);
  hook.Clear();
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

// What a run killed in the middle of a group leaves, and what the user does
// before the next run: each submission ends up recorded exactly once.  The
// killed run took five files (e, d, c, b, a in that order, as the run takes
// the end of the list first) and its digest holds the records of the first
// three; d and e were never recorded.  Before, recovery knew the digest by
// its inode and by bytes at fixed offsets: a digest saved, ticked or renamed
// then got the group recorded again (43 to 56 duplicates in a 3,000-file run
// in the kill test of the same kind), a damaged journal lost 56 to 63, and a
// journal deleted, emptied or of another version doubled 43 to 51.
TEST_F(ExactlyOnce, WhatAKilledRunTookIsRecordedOnceWhateverHappenedToTheDigestOrTheJournal) {
  const std::string runId = "00112233aabb";
  const std::vector<std::string> names = {"formpost", "formpos4", "formpos3", "formpos2", "formpos1"};
  auto decoded = [](const std::string& n) { return "n: " + n; };
  enum class Then {
    kNothing, kTickedInPlace, kTickedIntoANewFile, kSavedUnchanged, kRenamed, kDigestGone,
    kJournalGone, kJournalEmptied, kJournalOfAnotherVersion, kJournalDamaged, kNameRetaken, kNoLineEndBefore
  };
  struct Case {
    const char* what;
    Then then;
  } cases[] = {
      {"nothing done", Then::kNothing},
      {"a box ticked in place", Then::kTickedInPlace},
      {"a box ticked and saved into a new file", Then::kTickedIntoANewFile},
      {"saved unchanged into a new file", Then::kSavedUnchanged},
      {"the digest renamed", Then::kRenamed},
      {"the digest deleted", Then::kDigestGone},
      {"the journal deleted", Then::kJournalGone},
      {"the journal emptied", Then::kJournalEmptied},
      {"the journal of another version", Then::kJournalOfAnotherVersion},
      {"the journal damaged", Then::kJournalDamaged},
      {"a fresh formpost under a taken file's name", Then::kNameRetaken},
      {"the digest had no line end at its end before the run", Then::kNoLineEndBefore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Empty(dir.path());
    const std::string before = c.then == Then::kNoLineEndBefore ? "a note without its line end" : "";
    std::string digest = before.empty() ? "" : before + "\r\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string taken = TakenName(runId, i + 1, names[i]);
      Post(taken, "n=" + names[i]);
      if (i < 3) digest += Rec(decoded(names[i]), static_cast<int>(i) + 1);
    }
    WriteBytes(dir / kDigest, digest);
    JournalState state;
    state.runId = runId;
    state.digest = kDigest;
    state.digestIno = fs::EntryStamp(dir / kDigest).ino;
    const std::string journal = dir / (std::string(kJournalName) + "." + runId);
    std::string journalBytes = EncodeJournalRecord(state);
    std::string ticked = digest;
    ticked.replace(ticked.find("read-[]", ticked.find("n: formpos4") - 60), 7, "read-[x]");
    std::string elsewhere;  // where the renamed digest went
    switch (c.then) {
      case Then::kTickedInPlace: {
        std::FILE* f = std::fopen((dir / kDigest).c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite(ticked.data(), 1, ticked.size(), f);
        std::fclose(f);
        break;
      }
      case Then::kTickedIntoANewFile:
      case Then::kSavedUnchanged:
        WriteBytes(dir / "save.tmp", c.then == Then::kSavedUnchanged ? digest : ticked);
        std::filesystem::rename(dir / "save.tmp", dir / kDigest);
        break;
      case Then::kRenamed:
        elsewhere = "kept.txt";
        std::filesystem::rename(dir / kDigest, dir / elsewhere);
        break;
      case Then::kDigestGone: std::filesystem::remove(dir / kDigest); break;
      case Then::kJournalGone: journalBytes.clear(); break;
      case Then::kJournalEmptied: journalBytes = ""; break;
      case Then::kJournalOfAnotherVersion: journalBytes[3] = '1'; break;
      case Then::kJournalDamaged: journalBytes[journalBytes.size() / 2] ^= 0x04; break;
      case Then::kNameRetaken: Post("formpos1", "n=fresh"); break;
      default: break;
    }
    if (c.then != Then::kJournalGone) WriteBytes(journal, journalBytes);

    const ConvertOutcome outcome = Run();
    if (c.then == Then::kJournalDamaged) {
      // Nothing is finished: every taken file gets its name back, the digest
      // stays as it is, and one message names the journal.
      EXPECT_EQ(outcome, ConvertOutcome::kEnded);
      EXPECT_EQ(ui.Messages(), std::vector<std::string>{"The run's journal is damaged: nothing was converted."});
      ASSERT_EQ(ui.Details().size(), 1u);
      EXPECT_EQ(ui.Detail(0).rfind(fs::JoinPath(fs::CurrentDirectory(), journal.substr(journal.rfind('/') + 1)), 0),
                0u)
          << ui.Detail(0);
      EXPECT_EQ(Digest(), digest);
      for (const std::string& n : names) EXPECT_EQ(ReadBytes(dir / n), "n=" + n) << n;
      continue;
    }
    ASSERT_EQ(outcome, ConvertOutcome::kShown) << (ui.Messages().empty() ? "" : ui.Message(0));
    // Every submission once, in the digest or in the renamed one.
    std::string all = Digest() + (elsewhere.empty() ? "" : ReadBytes(dir / elsewhere));
    int lost = 0, twice = 0;
    for (const std::string& n : names) {
      std::size_t count = 0;
      for (std::size_t at = all.find("\r\n\r\n" + decoded(n) + "\r\n\r\n"); at != std::string::npos;
           at = all.find("\r\n\r\n" + decoded(n) + "\r\n\r\n", at + 1))
        ++count;
      lost += count == 0;
      twice += count > 1 ? static_cast<int>(count) - 1 : 0;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0);
    std::vector<std::string> expected = {kDigest};
    if (!elsewhere.empty()) expected.push_back(elsewhere);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir.path()), expected);
    if (c.then == Then::kNameRetaken) {
      EXPECT_NE(all.find("\r\n\r\nn: fresh\r\n\r\n"), std::string::npos);
    }
    if (c.then == Then::kTickedInPlace || c.then == Then::kTickedIntoANewFile) {
      EXPECT_EQ(Digest().substr(0, ticked.size()), ticked);
    }
    if (!before.empty()) {
      EXPECT_EQ(Digest().rfind(before + "\r\n", 0), 0u);
    }
  }
}

// A record cut short by the kill at the digest's end is cut off, and the
// file it was for recorded whole once.
TEST_F(ExactlyOnce, ARecordCutShortByTheKillIsCutOffAndItsFileRecordedOnce) {
  const std::string runId = "00112233aabc";
  Post(TakenName(runId, 1, "formpost"), "n=1");
  Post(TakenName(runId, 2, "formpos1"), "n=2");
  const std::string whole = Rec("n: 1", 1);
  const std::string torn = Rec("n: 2", 2).substr(0, 50);
  WriteBytes(dir / kDigest, whole + torn);
  JournalState state;
  state.runId = runId;
  state.digest = kDigest;
  state.digestIno = fs::EntryStamp(dir / kDigest).ino;
  WriteBytes(dir / (std::string(kJournalName) + "." + runId), EncodeJournalRecord(state));
  ASSERT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(Digest(), whole + Rec("n: 2", 1) + kSig);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{kDigest});

  // A record that looks cut short but is no taken file's (the user took
  // its separator line away since the crash) is the user's, and stays.
  Empty(dir.path());
  Post(TakenName(runId, 3, "formpost"), "n=3");
  const std::string edited = whole + Rec("n: 0", 2).substr(0, Rec("n: 0", 2).size() - 20);
  WriteBytes(dir / kDigest, edited);
  state.digestIno = fs::EntryStamp(dir / kDigest).ino;
  WriteBytes(dir / (std::string(kJournalName) + "." + runId), EncodeJournalRecord(state));
  ASSERT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(Digest(), edited + "\r\n" + Rec("n: 3", 1) + kSig);
}

// A kill while the next group is being taken: its files' records were never
// durable, and a take of it that is a second submission like one of the
// group made final before (the same text in the same second, as a double
// click on the form's button sends it) is not taken for that group's record.
// Before, the next run matched it to that record and deleted it: one
// submission lost.  A take of the final group whose delete the kill undid
// is still matched, and a journal that does not say where the final group
// ends is read as before.
TEST_F(ExactlyOnce, ATakeOfTheNextGroupIsNeverMatchedToARecordOfTheGroupMadeFinal) {
  const std::string runId = "00112233aabd";
  const std::string journal = std::string(kJournalName) + "." + runId;
  auto prepare = [&](const std::vector<std::pair<int, std::string>>& takes, std::uint64_t laterTakes) {
    Empty(dir.path());
    for (const auto& [seq, name] : takes) Post(TakenName(runId, static_cast<std::uint64_t>(seq), name), "n=1");
    WriteBytes(dir / kDigest, Rec("n: 1", 1));
    JournalState state;
    state.runId = runId;
    state.digest = kDigest;
    state.digestIno = fs::EntryStamp(dir / kDigest).ino;
    state.laterTakes = laterTakes;
    state.laterFrom = laterTakes == 0 ? 0 : 2;
    WriteBytes(dir / journal, EncodeJournalRecord(state));
  };

  // Take 1 was recorded as record 1 and deleted; take 2, of the next group,
  // was killed before its record was written.
  prepare({{2, "formpos1"}}, 2);
  ASSERT_EQ(Run(), ConvertOutcome::kShown) << "the next group's take alone";
  // (A run numbers its records from the number it is given: 1 here.)
  EXPECT_EQ(Digest(), Rec("n: 1", 1) + Rec("n: 1", 1) + kSig) << "the second submission is recorded once";
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{kDigest});

  // Take 1's delete was undone by the power cut: it is record 1's file.
  prepare({{1, "formpost"}, {2, "formpos1"}}, 2);
  ASSERT_EQ(Run(), ConvertOutcome::kShown) << "both takes";
  EXPECT_EQ(Digest(), Rec("n: 1", 1) + Rec("n: 1", 1) + kSig);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{kDigest});

  // A journal that does not say where the final group ends: take 1 may be
  // record 1's file, as a journal of the version before says.
  prepare({{1, "formpost"}}, 0);
  ASSERT_EQ(Run(), ConvertOutcome::kNoFiles) << "a journal without the group's end";
  EXPECT_EQ(Digest(), Rec("n: 1", 1));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{kDigest});
}

// Another user's journal, or a file of his under a taken name, in a shared
// folder: passed over with a word, never obeyed, and the user's own files
// are converted.  Before, such a journal stopped every conversion of the
// folder for good ("It belongs to another user. Nothing was converted.").
TEST_F(ExactlyOnce, AnotherUsersJournalIsPassedOverAndTheRunGoesOn) {
  KORRIMO_POSIX_ONLY("owners of POSIX systems");
#ifndef _WIN32
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
  Post("formpost", "a=1");
  const std::string planted = std::string(kJournalName) + ".0123456789ab";
  WriteBytes(dir / planted, "");
  WriteBytes(dir / kJournalName, "");
  ASSERT_EQ(::chown((dir / planted).c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown((dir / kJournalName).c_str(), 65534, 65534), 0);
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(Digest(), Rec("a: 1", 1) + kSig);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Files of other users, left as they are: 1"});
  EXPECT_TRUE(Exists(dir / planted));
#endif
}


// Another program renames a formpost while the run converts it (a mail
// client sorting its attachments): the file is recorded once, under one of
// its names.  Before, a rename between the read and the delete made the
// delete find the name gone and count the file as gone, and the file was
// converted again under its new name (15 and 16 duplicates in two runs of
// 100,000 files while another process renamed some 4,600 of them).
TEST_F(ExactlyOnce, AFormpostAnotherProgramRenamesDuringTheRunIsRecordedOnce) {
  struct Case {
    const char* when;
    fs::SysOp op;  // the rename comes just before this call on formpost
    const char* target;
  } cases[] = {
      {"just before the run takes it", fs::SysOp::kRename, "formpost"},
      {"after its read, before its record is synced", fs::SysOp::kSync, kDigest},
      {"just before its delete", fs::SysOp::kDelete, "formpost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    Empty(dir.path());
    Post("formpos1", "b=1");
    Post("formpost", "a=1");
    bool renamed = false;
    hook.Set([&](fs::SysOp op, const std::string& path) {
      if (op == c.op && test::ShownName(path) == c.target && !renamed) {
        renamed = true;
        std::error_code ec;  // a file the run took is no longer there to rename
        std::filesystem::rename(dir / "formpost", dir / "formpos9", ec);
      }
      return 0;
    });
    EXPECT_EQ(Run(), ConvertOutcome::kShown);
    hook.Clear();
    EXPECT_TRUE(renamed);
    if (Exists(dir / "formpos9")) {
      test::SetModifiedTime(dir / "formpos9", At1020_30());
      Run();
    }
    const std::string digest = Digest();
    int a = 0, b = 0;
    for (std::size_t at = digest.find("\r\n\r\na: 1\r\n\r\n"); at != std::string::npos; at = digest.find("\r\n\r\na: 1\r\n\r\n", at + 1)) ++a;
    for (std::size_t at = digest.find("\r\n\r\nb: 1\r\n\r\n"); at != std::string::npos; at = digest.find("\r\n\r\nb: 1\r\n\r\n", at + 1)) ++b;
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{kDigest});
  }
}

// A folder shared by a group (mode 1777): the user's run converts his own
// formposts and leaves another user's as they are, never reading them into
// his digest, and names them once at the end.  Before, every run recorded
// them (its delete refused by the sticky bit) and stopped after the group
// with "auto!fuct: 70": three runs recorded each three times.
TEST_F(ExactlyOnce, InAFolderSharedWithAnotherUserOnlyTheUsersOwnFormpostsAreConverted) {
  KORRIMO_POSIX_ONLY("owners and the sticky bit of POSIX systems");
#ifndef _WIN32
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as two users";
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  // The user is nobody (65534); the other user is daemon (1).
  for (const std::string n : {"formpos1", "formpos3"}) {
    Post(n, "mine=" + n);
    ASSERT_EQ(::chown((dir / n).c_str(), 65534, 65534), 0);
  }
  for (const std::string n : {"formpos2", "formpost"}) {
    Post(n, "his=" + n);
    ASSERT_EQ(::chown((dir / n).c_str(), 1, 1), 0);
  }
  const std::string outcome = test::AsOrdinaryUser([&] {
    std::string said;
    ConvertOptions options;
    options.quietTime = std::chrono::milliseconds(0);  // no lease on another user's file
    for (int run = 0; run < 2; ++run) {
      ui.shown.clear();
      const ConvertOutcome o = ConvertAndShow(pm, ui, clock, [](const std::string&) {}, options);
      said += std::to_string(static_cast<int>(o)) + ":";
      for (const std::string& m : ui.Messages()) said += m + ";";
      for (const std::string& d : ui.Details()) said += d + ";";
    }
    return said;
  });
  const std::string others = "Files of other users, left as they are: 2;";
  const std::string named = "They are not yours to convert or delete; their owners convert them.\n" +
                            fs::JoinPath(dir.path(), "formpost") + "\n" + fs::JoinPath(dir.path(), "formpos2") + ";";
  EXPECT_EQ(outcome, "0:" + others + named + "2:" + others + named);
  EXPECT_EQ(Digest(), Rec("mine: formpos3", 1) + Rec("mine: formpos1", 2) + kSig);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{kDigest, "formpos2", "formpost"}));
  EXPECT_EQ(ReadBytes(dir / "formpost"), "his=formpost");
#endif
}

}  // namespace
}  // namespace korrimo
