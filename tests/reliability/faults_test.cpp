// Every step of a conversion and of a settings write fails in turn, with the
// errors a disk really gives.  Each time: one message with the right code,
// the command stops or goes on as it should, and nothing is lost.
#include <algorithm>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/app/program_settings.h"
#include "core/convert/convert_run.h"
#include "core/convert/run_journal.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/paths.h"
#include "reliability/submissions.h"
#include "core/settings/settings.h"
#include "support/disk_errors.h"
#include "support/fault_hook_guard.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

constexpr const char* kDigest = "1_7_97.txt";

// Fails every call of one operation on one target: a bare name, "." for the
// directory itself, or "*" for any.
fs::FaultHook FailEvery(fs::SysOp op, std::string target, int errnum) {
  return [=](fs::SysOp o, const std::string& path) {
    if (o != op) return 0;
    if (target == "*" || path == target || test::ShownName(path) == target) return errnum;
    // A run's journal is named after the run.
    if (target == kJournalName && test::ShownName(path).rfind(target + ".", 0) == 0) return errnum;
    return 0;
  };
}

// ---- the convert command ------------------------------------------------------

enum class Then {
  kStops,           // "auto!fuct: " and the code; the digest is not shown
  kDecoderReports,  // "drill@fuct: " and the code; the run goes on and shows the digest
  kGoesOn,          // no message; the digest is shown
};

struct Expect {
  Then then;
  std::set<std::string> stay;  // the formpost files still there afterwards
  bool creating = false;       // the failing call would have created a new file
  int harmlessErrno = 0;       // an errno with which the step does not fail the run
};

const std::set<std::string> kAll = {"form00000", "form00001", "form00002"};
const std::set<std::string> kMiddle = {"form00001"};
// The run converts the last file first: a step that fails before the middle
// one is recorded leaves it and the first.
const std::set<std::string> kFirstTwo = {"form00000", "form00001"};
const std::set<std::string> kNone = {};

struct ConvertStep {
  const char* step;
  fs::SysOp op;
  const char* target;  // "<dir>" is the auto-path
  Expect newDigest;    // the run creates the digest
  Expect oldDigest;    // the digest is there from an earlier run
};

const ConvertStep kConvertSteps[] = {
    {"list the directory", fs::SysOp::kList, "*", {Then::kStops, kAll}, {Then::kStops, kAll}},
    {"enter the auto-path", fs::SysOp::kStat, "<dir>", {Then::kStops, kAll}, {Then::kStops, kAll}},
    {"open a formpost file", fs::SysOp::kOpen, "form00001", {Then::kDecoderReports, kMiddle},
     {Then::kDecoderReports, kMiddle}},
    {"read a formpost file", fs::SysOp::kRead, "form00001", {Then::kDecoderReports, kMiddle},
     {Then::kDecoderReports, kMiddle}},
    // A formpost is taken under its private name, and looked at there, before
    // it is read: a failure there records nothing of it.
    {"take a formpost file under its private name", fs::SysOp::kRename, "form00001", {Then::kStops, kFirstTwo},
     {Then::kStops, kFirstTwo}},
    {"look at a formpost file once taken", fs::SysOp::kStat, "form00001", {Then::kStops, kFirstTwo},
     {Then::kStops, kFirstTwo}},
    {"delete a formpost file", fs::SysOp::kDelete, "form00001", {Then::kStops, kMiddle}, {Then::kStops, kMiddle}},
    // The run's journal is there, with the digest it writes, before the
    // first file is taken.
    {"create the run's journal", fs::SysOp::kOpen, kJournalName, {Then::kStops, kAll, true},
     {Then::kStops, kAll, true}},
    {"write the run's journal", fs::SysOp::kWrite, kJournalName, {Then::kStops, kAll}, {Then::kStops, kAll}},
    {"sync the run's journal", fs::SysOp::kSync, kJournalName, {Then::kStops, kAll}, {Then::kStops, kAll}},
    {"look up the digest", fs::SysOp::kStat, kDigest, {Then::kStops, kAll}, {Then::kStops, kAll}},
    {"open the digest", fs::SysOp::kOpen, kDigest, {Then::kStops, kAll, true}, {Then::kStops, kAll}},
    {"read the digest", fs::SysOp::kRead, kDigest, {Then::kStops, kNone}, {Then::kStops, kAll}},
    {"write the digest", fs::SysOp::kWrite, kDigest, {Then::kStops, kAll}, {Then::kStops, kAll}},
    {"sync the digest", fs::SysOp::kSync, kDigest, {Then::kStops, kAll}, {Then::kStops, kAll}},
    {"close the digest", fs::SysOp::kClose, kDigest, {Then::kStops, kNone}, {Then::kStops, kNone}},
    // The digest's directory entry is synced once a run, also when an earlier
    // run created the digest (it may have been cut short before its sync).
    {"open the directory to sync it", fs::SysOp::kOpen, ".", {Then::kStops, kAll}, {Then::kStops, kAll}},
    // A file system that cannot sync a directory at all says so with EROFS.
    {"sync the directory", fs::SysOp::kSync, ".", {Then::kStops, kAll, false, EROFS},
     {Then::kStops, kAll, false, EROFS}},
};

std::string Name(int errnum) {
  switch (errnum) {
    case ENOSPC: return "ENOSPC";
    case EIO: return "EIO";
    case EACCES: return "EACCES";
    case EROFS: return "EROFS";
    default: return std::to_string(errnum);
  }
}

TEST(InjectedFaults, EachStepOfAConversionFailingLosesNothing) {
  test::FaultHookGuard faults;
  const std::string earlier = "earlier run\r\n";
  for (const ConvertStep& c : kConvertSteps) {
    for (bool old : {false, true}) {
      for (int errnum : kDiskErrors) {
        SCOPED_TRACE(std::string(c.step) + " fails with " + Name(errnum) + (old ? ", digest there" : ", new digest"));
        const Expect& x = old ? c.oldDigest : c.newDigest;
        const Then then = errnum == x.harmlessErrno ? Then::kGoesOn : x.then;
        const std::set<std::string> stay = errnum == x.harmlessErrno ? kNone : x.stay;
        TempDir dir, app;
        const auto subs = MakeSubmissions(3, 7);
        WriteSubmissions(dir.path(), subs);
        if (old) WriteBytes(dir / kDigest, earlier);
        Conversion run(app.path(), dir.path());
        PostModule& pm = run.pm;
        ScriptedPrompter& ui = run.ui;
        const int& shown = run.shownCount;
        pm.CurrentFile = "/docs/letter.txt";
        pm.TextChanged = 1;

        faults.Set(FailEvery(c.op, c.target == std::string("<dir>") ? dir.path() : c.target, errnum));
        const ConvertOutcome outcome = run.Run();
        faults.Clear();

        const std::string code = std::to_string(ExpectedCode(errnum, x.creating));
        switch (then) {
          case Then::kStops:
            EXPECT_EQ(outcome, ConvertOutcome::kEnded);
            EXPECT_EQ(ui.Messages(), std::vector<std::string>{"auto!fuct: " + code});
            EXPECT_EQ(shown, 0);
            EXPECT_EQ(pm.TextChanged, 1);
            EXPECT_EQ(pm.CurrentFile, "/docs/letter.txt");
            break;
          case Then::kDecoderReports:
            EXPECT_EQ(outcome, ConvertOutcome::kShown);
            EXPECT_EQ(ui.Messages(), std::vector<std::string>{"drill@fuct: " + code});
            EXPECT_EQ(shown, 1);
            EXPECT_EQ(pm.TextChanged, 0);
            break;
          case Then::kGoesOn:
            EXPECT_EQ(outcome, ConvertOutcome::kShown);
            EXPECT_EQ(ui.Messages(), std::vector<std::string>{});
            EXPECT_EQ(shown, 1);
            break;
        }
        std::set<std::string> left;
        for (const std::string& n : FilesIn(dir.path()))
          if (n != kDigest) left.insert(n);
        EXPECT_EQ(left, stay);
        EXPECT_TRUE(NothingLost(dir.path(), kDigest, subs));
        if (old) {
          EXPECT_EQ(ReadBytes(dir / kDigest).substr(0, earlier.size()), earlier);
        }

        // Once the disk is well again, the next run converts the rest after
        // whatever the failed run left in the digest.
        if (!left.empty()) {
          ui.shown.clear();
          ASSERT_EQ(run.Run(), ConvertOutcome::kShown);
          EXPECT_TRUE(ui.Messages().empty());
        }
        EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
        const DigestScan scan = ScanDigest(ReadBytes(dir / kDigest));
        for (const Submission& s : subs) EXPECT_TRUE(scan.complete.count(s.decoded)) << s.name;
        EXPECT_TRUE(scan.startsAtLineStarts);
        EXPECT_TRUE(scan.endsWithSignature);
      }
    }
  }
}

// ---- a settings write -----------------------------------------------------------

struct SettingsStep {
  const char* step;
  fs::SysOp op;
  const char* target;  // "<dir>" is the settings file's directory
  bool replaced;       // the new file is in place all the same
  bool creating = false;
  int harmlessErrno = 0;
};

const SettingsStep kSettingsSteps[] = {
    {"open the settings file", fs::SysOp::kOpen, "korrimo.ini", false},
    {"read the settings file", fs::SysOp::kRead, "korrimo.ini", false},
    {"create the temporary file", fs::SysOp::kOpen, "tifile.txt", false, true},
    {"write the temporary file", fs::SysOp::kWrite, "tifile.txt", false},
    {"sync the temporary file", fs::SysOp::kSync, "tifile.txt", false},
    {"close the temporary file", fs::SysOp::kClose, "tifile.txt", false},
    {"rename it over the settings file", fs::SysOp::kRename, "korrimo.ini", false},
    // After the rename the new file is there; that it may not be on the disk
    // for good yet is still reported.
    {"open the directory to sync it", fs::SysOp::kOpen, "<dir>", true},
    {"sync the directory", fs::SysOp::kSync, "<dir>", true, false, EROFS},
};

TEST(InjectedFaults, EachStepOfASettingsWriteFailingLeavesTheFileWhole) {
  test::FaultHookGuard faults;
  const std::string before = "[settings]\r\npath=/old/posts\r\nfilter=form*\r\n";
  const std::string after = "path=/old/posts\r\nfilter=*.pos\r\n";
  for (const SettingsStep& c : kSettingsSteps) {
    for (int errnum : kDiskErrors) {
      SCOPED_TRACE(std::string(c.step) + " fails with " + Name(errnum));
      TempDir app;
      const std::string ini = app / "korrimo.ini";
      WriteBytes(ini, before);
      PostModule pm;
      pm.AppDir = app.path();
      ScriptedPrompter ui;
      faults.Set(FailEvery(c.op, c.target == std::string("<dir>") ? app.path() : c.target, errnum));
      WriteSetting(pm.AppDir, ui, ini, "filter", "*.pos");
      faults.Clear();
      if (errnum == c.harmlessErrno) {
        EXPECT_EQ(ui.Messages(), std::vector<std::string>{});
      } else {
        EXPECT_EQ(ui.Messages(), std::vector<std::string>{"pull@err=" + std::to_string(ExpectedCode(errnum, c.creating))});
      }
      EXPECT_EQ(ReadBytes(ini), c.replaced ? after : before);
      EXPECT_EQ(FilesIn(app.path()), std::vector<std::string>{"korrimo.ini"});
    }
  }
}

TEST(InjectedFaults, ASettingsReadThatFailsGivesTheEmptyValueAndOneMessage) {
  test::FaultHookGuard faults;
  for (fs::SysOp op : {fs::SysOp::kOpen, fs::SysOp::kRead}) {
    for (int errnum : kDiskErrors) {
      SCOPED_TRACE(Name(errnum));
      TempDir app;
      const std::string ini = app / "korrimo.ini";
      WriteBytes(ini, "path=/p\r\n");
      PostModule pm;
      pm.AppDir = app.path();
      ScriptedPrompter ui;
      faults.Set(FailEvery(op, "korrimo.ini", errnum));
      EXPECT_EQ(ReadSetting(pm.AppDir, ui, ini, "path"), "");
      faults.Clear();
      EXPECT_EQ(ui.Messages(), std::vector<std::string>{"pull@err=" + std::to_string(ExpectedCode(errnum, false))});
      EXPECT_EQ(ReadBytes(ini), "path=/p\r\n");
    }
  }
}

TEST(InjectedFaults, ADiskFullWhoseRecordsCannotBeCutOffAgainLosesNothing) {
  test::FaultHookGuard faults;
  TempDir dir, app;
  auto subs = MakeSubmissions(3, 11);
  // Taken first, and larger than the write buffer: its record reaches the
  // file at once, before the disk fills.
  subs.push_back({"form00003", "id=big&f=" + std::string(70000, 'x'), "id: big\r\nf: " + std::string(70000, 'x')});
  WriteSubmissions(dir.path(), subs);
  Conversion run(app.path(), dir.path());
  ScriptedPrompter& ui = run.ui;
  int writes = 0, truncations = 0;
  faults.Set([&](fs::SysOp op, const std::string& path) {
    if (test::ShownName(path) != kDigest) return 0;
    if (op == fs::SysOp::kWrite && ++writes > 1) return ENOSPC;
    if (op == fs::SysOp::kTruncate) {
      ++truncations;
      return EIO;
    }
    return 0;
  });
  EXPECT_EQ(run.Run(), ConvertOutcome::kEnded);
  faults.Clear();
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"auto!fuct: 61"});
  EXPECT_EQ(truncations, 1);
  // The record that reached the file stays there, never synced; its file
  // stays too, and so does the journal that says where the digest's final
  // bytes end.
  // (under private names), and so does the journal.
  const std::vector<std::string> left = FilesIn(dir.path());
  EXPECT_EQ(left.size(), subs.size() + 2);
  EXPECT_EQ(std::count_if(left.begin(), left.end(),
                          [](const std::string& n) { return n.rfind(std::string(kJournalName) + ".", 0) == 0; }),
            1);
  EXPECT_TRUE(NothingLost(dir.path(), kDigest, subs));

  ui.shown.clear();
  ASSERT_EQ(run.Run(), ConvertOutcome::kTooLong);
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
  const DigestScan scan = ScanDigest(ReadBytes(dir / kDigest));
  for (const Submission& s : subs) EXPECT_TRUE(scan.complete.count(s.decoded)) << s.name;
  // The next run cut the unsynced record off first, as the journal said,
  // and wrote it again: once, never lost.
  EXPECT_EQ(scan.complete.at(subs.back().decoded), 1);
  EXPECT_EQ(scan.torn, 0);
  EXPECT_TRUE(scan.startsAtLineStarts);
}

}  // namespace
}  // namespace korrimo::test
