#include "core/convert/convert_run.h"
#include "core/convert/run_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <ctime>
#include <memory>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#else
#include <windows.h>
#endif

#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_dates.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_writing.h"
#include "core/platform/group_deleter.h"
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

// Local time 1 July 1997, 10:20 and the given seconds.
std::time_t PostTime(int second) {
  std::tm tm{};
  tm.tm_year = 97;
  tm.tm_mon = 6;
  tm.tm_mday = 1;
  tm.tm_hour = 10;
  tm.tm_min = 20;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The "issued:" line's date of a file changed at 10:20:30.
std::string Issued30() {
#ifdef _WIN32
  return fs::FormatDateTime(PostTime(30));
#else
  return "07/01/97 10:20:30";
#endif
}

// The record of a file changed at 10:20 and the given seconds, numbered n,
// spelt out byte for byte.
std::string Rec(const std::string& decoded, int n, int second = 30) {
#ifdef _WIN32
  // The user's date and time formats, whose text the file tests check.
  const std::string date = fs::FormatDateTime(PostTime(second));
#else
  const std::string date = std::string("07/01/97 10:20:") + (second < 10 ? "0" : "") + std::to_string(second);
#endif
  return "issued:  " + date + "\r\n"
         "read-[]  replied-[]  archieved-[]  \r\n"
         "\r\n" +
         decoded + "\r\n"
         "\r\n"
         "___________________#" + std::to_string(n) + "^________________________________________\r\n"
         "\r\n"
         "\r\n";
}

class ConvertRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pm.AppDir = appDir.path();
    pm.AutoPath = dir.path();
    pm.FileFilter = "form*";
    pm.CrLf = "\r\n";
    pm.CurrentFile = "/docs/letter.txt";
    clock.SetDate(1997, 7, 1);
  }
  // The fault hook of a test, taken away when its fixture goes.
  test::FaultHookGuard hook;

  // A formpost file whose last change was at 10:20 and the given seconds.
  void Post(const std::string& name, const std::string& bytes, int second = 30) {
    WriteBytes(dir / name, bytes);
    test::SetModifiedTime(dir / name, PostTime(second));
  }

  ConvertOutcome Run(ConvertOptions options = {}) {
    return ConvertAndShow(
        pm, ui, clock,
        [this](const std::string& t) {
          shownText = t;
          ++setTextCalls;
        },
        options, &lastReport);
  }
  std::string Digest() const { return ReadBytes(dir / kDigest); }

  test::TempDir dir;
  test::TempDir appDir;
  test::ScriptedPrompter ui;
  FixedClock clock;
  PostModule pm;
  ConvertReport lastReport;  // what the last Run() did
  std::string shownText;
  int setTextCalls = 0;
};

TEST_F(ConvertRunTest, OneFileGivesOneRecordTheSignatureAndTheShownDigest) {
  Post("formpost", "name=Ann&msg=Hi+there");
  pm.TextChanged = 1;

  EXPECT_EQ(Run(), ConvertOutcome::kShown);

  const std::string expected =
      "issued:  " + Issued30() + "\r\n"
      "read-[]  replied-[]  archieved-[]  \r\n"
      "\r\n"
      "name: Ann\r\n"
      "msg: Hi there\r\n"
      "\r\n"
      "___________________#1^________________________________________\r\n"
      "\r\n"
      "\r\n"
      "                                            korrimo post converter\r\n";
  EXPECT_EQ(Digest(), expected);
  EXPECT_FALSE(Exists(dir / "formpost"));
  EXPECT_EQ(shownText, expected);
  EXPECT_EQ(setTextCalls, 1);
  EXPECT_EQ(pm.TextChanged, 0);
  EXPECT_EQ(pm.DigestFile, kDigest);
  EXPECT_EQ(pm.DecodedText, "");
  // The digest is the document now, by its full name and as it was read.
  EXPECT_EQ(pm.CurrentFile, fs::JoinPath(dir.path(), kDigest));
  EXPECT_EQ(pm.Origin.name, fs::JoinPath(dir.path(), kDigest));
  EXPECT_EQ(pm.Origin.stamp, fs::TargetStamp(dir / kDigest));
  EXPECT_EQ(fs::CurrentDirectory(), dir.path());
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(ConvertRunTest, FilesAreTakenFromTheEndOfTheSortedList) {
  Post("formpos1", "n=one", 1);
  Post("formpos2", "n=two", 2);
  Post("formpost", "n=three", 3);
  Post("other", "n=not matched", 4);

  EXPECT_EQ(Run(), ConvertOutcome::kShown);

  EXPECT_EQ(Digest(), Rec("n: three", 1, 3) + Rec("n: two", 2, 2) + Rec("n: one", 3, 1) + kSig);
  EXPECT_FALSE(Exists(dir / "formpos1"));
  EXPECT_FALSE(Exists(dir / "formpos2"));
  EXPECT_FALSE(Exists(dir / "formpost"));
  EXPECT_EQ(ReadBytes(dir / "other"), "n=not matched");
}

TEST_F(ConvertRunTest, TwoRunsOnOneDayAppendToOneDigestNumberedAfresh) {
  Post("formpost", "run=1");
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  Post("formpos1", "run=2a");
  Post("formpost", "run=2b");
  EXPECT_EQ(Run(), ConvertOutcome::kShown);

  const std::string expected = Rec("run: 1", 1) + kSig + Rec("run: 2b", 1) + Rec("run: 2a", 2) + kSig;
  EXPECT_EQ(Digest(), expected);
  EXPECT_EQ(shownText, expected);

  // Another day starts another digest.
  clock.SetDate(2009, 12, 31);
  Post("formpost", "run=3");
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(ReadBytes(dir / "31_12_09.txt"), Rec("run: 3", 1) + kSig);
  EXPECT_EQ(Digest(), expected);
}

TEST_F(ConvertRunTest, EmptyFileGivesARecordWithoutText) {
  Post("formpost", "");
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(Digest(),
            "issued:  " + Issued30() + "\r\nread-[]  replied-[]  archieved-[]  \r\n\r\n\r\n\r\n"
            "___________________#1^________________________________________\r\n\r\n\r\n" +
                kSig);
  EXPECT_FALSE(Exists(dir / "formpost"));
}

TEST_F(ConvertRunTest, LineBreaksOfTheFileAreShownAsLineEnds) {
  // A lone line feed stays in the digest as it came; the text area gets
  // carriage return and line feed after every line.
  Post("formpost", "a=1\nb=2");
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(Digest(), Rec("a: 1\nb: 2", 1) + kSig);
  EXPECT_EQ(shownText, Rec("a: 1\r\nb: 2", 1) + kSig);
}

TEST_F(ConvertRunTest, NoMatchingFileWritesAndChangesNothing) {
  Post("other", "x=1");
  pm.TextChanged = 1;

  EXPECT_EQ(Run(), ConvertOutcome::kNoFiles);
  ASSERT_EQ(ui.Messages(), std::vector<std::string>{"No formpost files in directory: " + dir.path()});
  EXPECT_EQ(ui.Nth(0).style, msg::kOk);
  EXPECT_EQ(ui.Nth(0).title, "");
  EXPECT_EQ(ui.Nth(0).detail,
            "No file there matches the file filter form*. Auto \u25B8 file-filter (Ctrl+F) changes the filter, "
            "Auto \u25B8 formpost dir ... (Ctrl+D) the folder.");
  EXPECT_FALSE(Exists(dir / kDigest));
  EXPECT_EQ(setTextCalls, 0);
  EXPECT_EQ(pm.TextChanged, 1);
  EXPECT_EQ(pm.CurrentFile, "/docs/letter.txt");
  EXPECT_EQ(ReadBytes(dir / "other"), "x=1");
}

}  // namespace
}  // namespace korrimo

namespace korrimo {
namespace {

TEST_F(ConvertRunTest, AFileThatFailsToDecodeKeepsItsRecordAndStays) {
  Post("formpos1", "ok=1");
  Post("formpost", "ab%zzcd");

  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"drill@fuct: 5"});
  EXPECT_EQ(Digest(), Rec("ab", 1) + Rec("ok: 1", 2) + kSig);
  EXPECT_EQ(ReadBytes(dir / "formpost"), "ab%zzcd");
  EXPECT_FALSE(Exists(dir / "formpos1"));
  EXPECT_EQ(pm.TextChanged, 0);

  // The next run tries it again, and ends although it is the only file left.
  ui.shown.clear();
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"drill@fuct: 5"});
  EXPECT_EQ(Digest(), Rec("ab", 1) + Rec("ok: 1", 2) + kSig + Rec("ab", 1) + kSig);
  EXPECT_TRUE(Exists(dir / "formpost"));
}

TEST_F(ConvertRunTest, AFileThatCannotBeDeletedEndsTheRunAfterItsRecord) {
  Post("formpos1", "n=1");
  Post("formpos2", "n=2");
  Post("formpost", "n=3");
  hook.Set([](fs::SysOp op, const std::string& path) {
    return op == fs::SysOp::kDelete && test::ShownName(path) == "formpos2" ? EACCES : 0;
  });
  pm.TextChanged = 1;

  EXPECT_EQ(Run(), ConvertOutcome::kEnded);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"auto!fuct: 70"});
  // The records of the files converted with it are safe, so those files are
  // gone; the one that could not be deleted stays.  No signature: the run
  // did not end.
  EXPECT_EQ(Digest(), Rec("n: 3", 1) + Rec("n: 2", 2) + Rec("n: 1", 3));
  EXPECT_FALSE(Exists(dir / "formpost"));
  EXPECT_TRUE(Exists(dir / "formpos2"));
  EXPECT_FALSE(Exists(dir / "formpos1"));
  EXPECT_EQ(setTextCalls, 0);
  EXPECT_EQ(pm.TextChanged, 1);
  EXPECT_EQ(pm.CurrentFile, "/docs/letter.txt");

  // Once the file can go, the next run writes its record again.
  hook.Clear();
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(Digest(), Rec("n: 3", 1) + Rec("n: 2", 2) + Rec("n: 1", 3) + Rec("n: 2", 1) + kSig);
}

// Each failure keeps its message and says below it which file, the system's
// cause and what to do; a digest the run created and could not write to is
// not left behind empty.
TEST_F(ConvertRunTest, AFailureSaysWhichFileWhyAndWhatToDo) {
  const struct {
    fs::SysOp op;
    const char* file;
    int errnum;
    const char* message;
    std::string cause;  // as POSIX systems give it
    std::string advice;
  } cases[] = {
      {fs::SysOp::kOpen, kDigest, EACCES, "auto!fuct: 75", "Permission denied.",
       "Check that you may write in the auto-path folder, or choose another one (Auto \u25B8 formpost dir ..., "
       "Ctrl+D)."},
      {fs::SysOp::kWrite, kDigest, ENOSPC, "auto!fuct: 61", "No space left on device.",
       "Free some space on that disk, then convert again (Ctrl+A)."},
      {fs::SysOp::kDelete, "formpost", EACCES, "auto!fuct: 70", "Permission denied.", "Check that you may write"},
  };
  for (const auto& c : cases) {
    test::TempDir d;
    pm.AutoPath = d.path();
    ui.shown.clear();
    WriteBytes(d / "formpost", "a=1");
    hook.Set([&c](fs::SysOp op, const std::string& path) {
      return op == c.op && test::ShownName(path) == c.file ? c.errnum : 0;
    });
    EXPECT_EQ(Run(), ConvertOutcome::kEnded) << c.message;
    hook.Clear();
    ASSERT_EQ(ui.Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ("auto!fuct: " + std::to_string(lastReport.failureCode), c.message);
    const std::string& detail = ui.Nth(0).detail;
    EXPECT_EQ(detail.rfind(fs::JoinPath(d.path(), c.file) + "\n", 0), 0u) << detail;
#ifndef _WIN32
    EXPECT_NE(detail.find("\n" + c.cause + "\n" + c.advice), std::string::npos) << detail;
#endif
    EXPECT_NE(detail.find(c.advice), std::string::npos) << detail;
    EXPECT_NE(ui.Nth(0).detail.find("not yet converted stay in the folder"), std::string::npos) << c.message;
    if (c.op != fs::SysOp::kDelete) {
      EXPECT_FALSE(Exists(d / kDigest)) << c.message;
      EXPECT_TRUE(Exists(d / "formpost")) << c.message;
    }
  }
}

// Without a file filter (a settings file without "filter="), nothing in the
// folder is taken for a formpost: no file is converted or deleted, and the
// message says why and how to set one.
TEST_F(ConvertRunTest, AnEmptyFilterMatchesNoFile) {
  Post("formpost", "a=1");
  WriteBytes(dir / "important.doc", "my thesis");
  pm.FileFilter = "";
  EXPECT_EQ(Run(), ConvertOutcome::kNoFiles);
  ASSERT_EQ(ui.Messages(), std::vector<std::string>{"No formpost files in directory: " + dir.path()});
  EXPECT_NE(ui.Nth(0).detail.find("The file filter is empty"), std::string::npos) << ui.Nth(0).detail;
  EXPECT_NE(ui.Nth(0).detail.find("file-filter (Ctrl+F)"), std::string::npos) << ui.Nth(0).detail;
  EXPECT_EQ(ReadBytes(dir / "important.doc"), "my thesis");
  EXPECT_TRUE(Exists(dir / "formpost"));
  EXPECT_FALSE(Exists(dir / kDigest));
}

TEST_F(ConvertRunTest, AFileAnotherProgramHoldsOpenWithoutDeleteSharingIsLeftUnrecordedForTheNextRun) {
  KORRIMO_WINDOWS_ONLY("POSIX systems rename and delete a file that another program has open");
#ifdef _WIN32
  Post("formpos1", "n=1");
  Post("formpost", "n=2");
  // Another program (the mail client showing it, a virus scanner) reads
  // formpos1 and shares reading and writing, not deletion.  (A file open for
  // writing is not even read: the concurrent-writer tests.)  Before, its
  // record was written, its delete failed with "auto!fuct: 75", and the next
  // run recorded it again.
  std::FILE* client = std::fopen((dir / "formpos1").c_str(), "rb");
  ASSERT_NE(client, nullptr);
  // While the run goes on, its journal and the file it took carry the hidden
  // attribute (Windows lists dot-files as any other).
  std::vector<std::string> hidden;
  hook.Set([&](fs::SysOp op, const std::string& path) {
    if (op == fs::SysOp::kSync && fs::BaseName(path) == kDigest && hidden.empty()) {
      for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string n = e.path().filename().string();
        if (n.rfind(".korrimo-convert.", 0) != 0) continue;
        const DWORD a = ::GetFileAttributesW(e.path().wstring().c_str());
        hidden.push_back(n.substr(0, 19) + ((a & FILE_ATTRIBUTE_HIDDEN) ? " hidden" : " shown"));
      }
      std::sort(hidden.begin(), hidden.end());
    }
    return 0;
  });
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  hook.Clear();
  EXPECT_EQ(hidden, (std::vector<std::string>{".korrimo-convert.jo hidden", ".korrimo-convert.t. hidden"}));
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Files still being written, left for the next run: 1"});
  EXPECT_EQ(Digest(), Rec("n: 2", 1) + kSig);
  EXPECT_FALSE(Exists(dir / "formpost"));
  EXPECT_TRUE(Exists(dir / "formpos1"));
  std::fclose(client);

  ui.shown.clear();
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(Digest(), Rec("n: 2", 1) + kSig + Rec("n: 1", 1) + kSig);
  EXPECT_FALSE(Exists(dir / "formpos1"));
  // A file given its name back is shown again.
  Post("formpost", "n=3");
  hook.Set([&](fs::SysOp op, const std::string& path) {
    return op == fs::SysOp::kSync && fs::BaseName(path) == kDigest ? EIO : 0;
  });
  ui.shown.clear();
  EXPECT_EQ(Run(), ConvertOutcome::kEnded);
  hook.Clear();
  const DWORD a = ::GetFileAttributesW((std::filesystem::path(dir.path()) / "formpost").wstring().c_str());
  ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(a & FILE_ATTRIBUTE_HIDDEN, 0u);
#endif
}

// An auto-path whose full name is longer than 260 characters, the old
// limit of Windows' file calls.
TEST_F(ConvertRunTest, AnAutoPathLongerThanTheOldLimitIsConverted) {
  std::string deep = dir.path();
  while (deep.size() < 300) {
    deep = fs::JoinPath(deep, std::string(40, 'd') + std::to_string(deep.size()));
    fs::MakeDirectory(deep);
  }
  for (const char* n : {"formpos1", "formpost"}) {
    fs::OutputFile f(fs::JoinPath(deep, n), fs::OutputFile::Mode::kCreateNew, false);
    f.Write(std::string("n=") + n);
    f.Close();
  }
  pm.AutoPath = deep;
  EXPECT_EQ(Run(), ConvertOutcome::kShown) << (ui.Messages().empty() ? "" : ui.Message(0) + " " + ui.Detail(0));
  const std::string digest = fs::ReadFile(fs::JoinPath(deep, kDigest));
  EXPECT_NE(digest.find("\r\n\r\nn: formpost\r\n\r\n___________________#1^"), std::string::npos);
  EXPECT_NE(digest.find("\r\n\r\nn: formpos1\r\n\r\n___________________#2^"), std::string::npos);
  EXPECT_FALSE(fs::IsRegularFileEntry(fs::JoinPath(deep, "formpost")));
  EXPECT_FALSE(fs::IsRegularFileEntry(fs::JoinPath(deep, "formpos1")));
  EXPECT_NO_THROW(fs::ChangeDirectory(dir.path()));
}

TEST_F(ConvertRunTest, ADigestTooLongForTheEditorIsWrittenButNotShown) {
  // The shown text is the record with the padding plus the signature line.
  const std::size_t overhead = Rec("", 1).size() + kSig.size();
  // The limit counts characters as the text area holds them: a two-byte
  // UTF-8 letter is one character.
  struct Case {
    std::size_t length;
    bool shown;
    std::string unit;
  } cases[] = {{32768, true, "x"}, {32769, false, "x"}, {32768, true, "\xC3\xA9"}, {32769, false, "\xC3\xA9"}};
  for (const Case& c : cases) {
    test::TempDir d;
    pm.AutoPath = d.path();
    pm.CurrentFile = "/docs/letter.txt";
    ui.shown.clear();
    setTextCalls = 0;
    pm.TextChanged = 1;
    pm.DocumentLineEnd = editor::LineEnd::kLf;  // the document shown before was a line-feed file
    std::string padding;
    for (std::size_t i = 0; i < c.length - overhead; ++i) padding += c.unit;
    WriteBytes(d / "formpost", padding);
    // The time of the record's date, whose text is as long as the overhead's
    // on every system.
    test::SetModifiedTime(d / "formpost", PostTime(30));

    EXPECT_EQ(Run(), c.shown ? ConvertOutcome::kShown : ConvertOutcome::kTooLong) << c.length;
    const std::string digest = ReadBytes(d / kDigest);
    EXPECT_EQ(digest.size(), overhead + padding.size());
    EXPECT_EQ(digest.substr(digest.size() - kSig.size()), kSig);
    EXPECT_EQ(pm.TextChanged, 0);
    EXPECT_FALSE(Exists(d / "formpost"));
    if (c.shown) {
      EXPECT_EQ(setTextCalls, 1);
      EXPECT_TRUE(ui.shown.empty());
      EXPECT_EQ(pm.CurrentFile, fs::JoinPath(d.path(), kDigest));
      EXPECT_EQ(pm.DocumentLineEnd, editor::LineEnd::kCrLf);  // a digest is saved with CR LF
    } else {
      EXPECT_EQ(setTextCalls, 0);
      ASSERT_EQ(ui.Messages(), std::vector<std::string>{
                                   "More messages than editor can handle!\r\n"
                                   "To view or print, you may open the output-file:\r\n\r\n"
                                   "1_7_97.txt\r\n\r\n"
                                   "with WinWord, Write, Wordpad or the wordprocessor of your choice."});
      EXPECT_EQ(ui.Nth(0).style, msg::kOk);
      // Below the message: the digest's full name, to find it by.
      EXPECT_EQ(ui.Nth(0).detail.rfind("The digest is " + fs::JoinPath(d.path(), kDigest) + "\n", 0), 0u)
          << ui.Nth(0).detail;
      EXPECT_EQ(pm.CurrentFile, "/docs/letter.txt");
    }
  }
}

TEST_F(ConvertRunTest, DigestsAndTheProgramsOwnFilesAreNeverConverted) {
  pm.FileFilter = "*";
  pm.AutoPath = appDir.path();
  const std::vector<std::string> kept = {kDigest,           "30_6_97.txt",          "5_3_01.txt",
                                         "korrimo.ini",     "tifile.txt",           "korrimo",
                                         "korrimo-collect", "korrimo-collect.seen", "korrimo-collect.seen.new",
                                         ".korrimo-collect.4242.1", "korrimo-collect.log", "korrimo-collect.log.old",
                                         ".letter.txt.0123456789ab.korrimo-save"};
  for (const auto& name : kept) WriteBytes(appDir / name, "keep=" + name);

  // Nothing but protected files: as if nothing matched.
  EXPECT_EQ(Run(), ConvertOutcome::kNoFiles);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"No formpost files in directory: " + appDir.path()});

  WriteBytes(appDir / "note.txt", "a=1");
  WriteBytes(appDir / "1_7_1997.txt", "b=2");  // not a digest's name
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_FALSE(Exists(appDir / "note.txt"));
  EXPECT_FALSE(Exists(appDir / "1_7_1997.txt"));
  for (const auto& name : kept)
    if (name != kDigest) {
      EXPECT_EQ(ReadBytes(appDir / name), "keep=" + name) << name;
    }
  const std::string digest = ReadBytes(appDir / kDigest);
  EXPECT_EQ(digest.substr(0, 15), "keep=1_7_97.txt");
  EXPECT_NE(digest.find("a: 1"), std::string::npos);
  EXPECT_NE(digest.find("b: 2"), std::string::npos);

  // Outside the program's directory a file named like the program or the
  // collector is data.
  WriteBytes(dir / "korrimo", "c=3");
  WriteBytes(dir / "korrimo-collect", "d=4");
  pm.AutoPath = dir.path();
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_FALSE(Exists(dir / "korrimo"));
  EXPECT_FALSE(Exists(dir / "korrimo-collect"));
}

// A system-wide installation: the executable's folder, the per-user settings
// folder and the per-user home keep their own files whichever is the auto-path.
TEST_F(ConvertRunTest, ThePerUserFoldersAndTheExecutablesFolderKeepTheirOwnFiles) {
  test::TempDir programDir, configDir;
  pm.ProgramDir = programDir.path();
  pm.FileFilter = "*";
  WriteBytes(programDir / "korrimo", "keep=1");
  WriteBytes(configDir / "korrimo.ini", "[settings]\r\npath=x\r\n");
  WriteBytes(configDir / "tifile.txt", "path=y\r\n");
  WriteBytes(appDir / "korrimo", "keep=2");
  for (const std::string& folder : {programDir.path(), configDir.path(), appDir.path()}) {
    pm.AutoPath = folder;
    ui.shown.clear();
    EXPECT_EQ(Run(), ConvertOutcome::kNoFiles) << folder;
  }
  EXPECT_EQ(ReadBytes(programDir / "korrimo"), "keep=1");
  EXPECT_EQ(ReadBytes(configDir / "korrimo.ini"), "[settings]\r\npath=x\r\n");
  EXPECT_EQ(ReadBytes(configDir / "tifile.txt"), "path=y\r\n");
  EXPECT_EQ(ReadBytes(appDir / "korrimo"), "keep=2");
}

TEST_F(ConvertRunTest, AMissingAutoPathOpensTheDialogOnce) {
  const std::string missing[] = {dir / "gone", "", dir / "plainfile/sub"};
  WriteBytes(dir / "plainfile", "");
  for (const auto& path : missing) {
    pm.AutoPath = path;
    ui.shown.clear();
    int opened = 0;
    ui.onAutoPathDialog = [&] {
      ++opened;
      pm.AutoPath = dir.path();  // the user picks another directory; this run still ends
    };
    Post("formpost", "a=1");
    EXPECT_EQ(Run(), ConvertOutcome::kEnded) << path;
    EXPECT_EQ(opened, 1) << path;
    EXPECT_EQ(lastReport.failureCode, 53) << path;
    EXPECT_TRUE(ui.Messages().empty()) << path;
    EXPECT_TRUE(Exists(dir / "formpost")) << path;
    EXPECT_FALSE(Exists(dir / kDigest)) << path;
  }
}

TEST_F(ConvertRunTest, AFailureWhileTheDialogOpensEndsTheCommand) {
  pm.AutoPath = dir / "gone";
  for (int code : {err::kFileNotFound, err::kPathFileAccess}) {
    ui.shown.clear();
    ui.onAutoPathDialog = [code] { throw RuntimeError(code, "dialog"); };
    EXPECT_EQ(Run(), ConvertOutcome::kEnded);
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.Nth(0).kind, "autopath");
    EXPECT_EQ(ui.Nth(1).prompt, "auto!fuct: " + std::to_string(code));
    EXPECT_EQ(lastReport.failureCode, code);
  }
}

TEST_F(ConvertRunTest, FailuresOtherThanNotFoundShowTheirCode) {
  Post("formpost", "a=1");
  hook.Set([](fs::SysOp op, const std::string&) { return op == fs::SysOp::kList ? EIO : 0; });
  EXPECT_EQ(Run(), ConvertOutcome::kEnded);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"auto!fuct: 57"});
  EXPECT_FALSE(Exists(dir / kDigest));
  EXPECT_TRUE(Exists(dir / "formpost"));
}

TEST_F(ConvertRunTest, TheRecordNumberOverflowsPast32767) {
  Post("formpos1", "a=1");
  Post("formpost", "a=2");
  EXPECT_EQ(Run({.recordsBefore = 32766}), ConvertOutcome::kEnded);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"auto!fuct: 6"});
  EXPECT_EQ(Digest(), Rec("a: 2", 32767));
  EXPECT_TRUE(Exists(dir / "formpos1"));
  EXPECT_EQ(setTextCalls, 0);
}

// A call's file by its name; a run's journal has a name of its own each time.
std::string PrivateOrBaseName(const std::string& path) {
  const std::string name = test::ShownName(path);
  return name.rfind(kJournalName, 0) == 0 ? kJournalName : name;
}

// The order of the system calls that matter for durability.
struct CallLog {
  std::vector<std::string> calls;
  std::string failSyncOf;  // a bare name whose fsync fails with EIO
  int operator()(fs::SysOp op, const std::string& path) {
    const std::string name = PrivateOrBaseName(path);
    if (op == fs::SysOp::kSync) {
      calls.push_back("sync " + name);
      if (name == failSyncOf) return EIO;
    }
    if (op == fs::SysOp::kDelete) calls.push_back("delete " + name);
    return 0;
  }
};

TEST_F(ConvertRunTest, AFileIsDeletedOnlyAfterItsRecordIsDurable) {
  Post("formpos1", "a=1");
  Post("formpost", "a=2");
  auto log = std::make_shared<CallLog>();
  hook.Set([log](fs::SysOp op, const std::string& path) { return (*log)(op, path); });

  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  // Before the first file is taken the journal is made durable with its
  // directory entry; the digest's inode is written down once it is made.
  // The files' takes (and the digest's entry) are made durable with the
  // folder, then both records, before either file goes; the deletes are made
  // durable before the journal goes, and its removal at the end.
  const std::vector<std::string> oneGroup = {"sync .korrimo-convert.journal", "sync .", "sync .korrimo-convert.journal",
                                             "sync .", "sync 1_7_97.txt"};
  auto then = [&](std::vector<std::string> deletes) {
    std::vector<std::string> calls = oneGroup;
    calls.insert(calls.end(), deletes.begin(), deletes.end());
    for (const char* c : {"sync .", "delete .korrimo-convert.journal", "sync ."}) calls.push_back(c);
    return calls;
  };
  EXPECT_EQ(log->calls, then({"delete formpost", "delete formpos1"}));

  // A second run syncs the directory too: the digest it appends to may have
  // been created by a run that was cut short before its first sync.
  log->calls.clear();
  Post("formpost", "a=3");
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(log->calls, then({"delete formpost"}));

  // A record that cannot be made durable keeps its file.
  log->calls.clear();
  log->failSyncOf = kDigest;
  Post("formpost", "a=4");
  ui.shown.clear();
  EXPECT_EQ(Run(), ConvertOutcome::kEnded);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"auto!fuct: 57"});
  EXPECT_TRUE(Exists(dir / "formpost"));
}

TEST_F(ConvertRunTest, ManyFilesGiveTheSameDigestWithFewSyncs) {
  const int n = 300;
  std::string expected;
  for (int i = 0; i < n; ++i) Post(test::NumberedFormpost(i), "n=" + std::to_string(i));
  for (int i = n - 1, number = 1; i >= 0; --i, ++number) expected += Rec("n: " + std::to_string(i), number);
  int syncs = 0;
  std::size_t deletedBeforeLastSync = 0, deleted = 0;
  hook.Set([&](fs::SysOp op, const std::string& path) {
    if (op == fs::SysOp::kSync && test::ShownName(path) == kDigest) {
      ++syncs;
      deletedBeforeLastSync = deleted;
    }
    if (op == fs::SysOp::kDelete && test::ShownName(path).rfind("formpost", 0) == 0) {
      ++deleted;
      // Every file deleted was recorded before the last sync: the digest
      // holds the record of each file that goes.
      const std::string digest = ReadBytes(dir / kDigest);
      const std::string name = test::ShownName(path);
      EXPECT_NE(digest.find("n: " + std::to_string(std::stoi(name.substr(8))) + "\r\n"), std::string::npos) << name;
    }
    return 0;
  });
  EXPECT_EQ(Run(), ConvertOutcome::kTooLong);
  hook.Clear();
  EXPECT_EQ(Digest(), expected + kSig);
  EXPECT_EQ(deleted, static_cast<std::size_t>(n));
  EXPECT_LT(deletedBeforeLastSync, deleted);
  EXPECT_LE(syncs, 10);  // groups of 16, 32, 64, ... rather than one sync a file
  for (int i = 0; i < n; i += 37) EXPECT_FALSE(Exists(dir / test::NumberedFormpost(i))) << i;
}

// The means to speed change how fast a run is, never what it does: with any
// of them off, or all, the digest is the same and every file goes, leaving
// nothing of the run's own behind.
TEST_F(ConvertRunTest, EachMeansToSpeedTurnedOffGivesTheSameRun) {
  const int n = 300;
  std::string expected;
  for (int i = n - 1, number = 1; i >= 0; --i, ++number) expected += Rec("n: " + std::to_string(i), number);
  struct Case {
    const char* name;
    bool readAhead, sharedDeletes;
  } cases[] = {{"all on", true, true}, {"no read-ahead", false, true}, {"no shared deletes", true, false},
               {"all off", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / kDigest);
    for (int i = 0; i < n; ++i) Post(test::NumberedFormpost(i), "n=" + std::to_string(i));
    ConvertOptions options;
    options.readAhead = c.readAhead;
    options.sharedDeletes = c.sharedDeletes;
    EXPECT_EQ(Run(options), ConvertOutcome::kTooLong);
    EXPECT_EQ(Digest(), expected + kSig);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename() != kDigest) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left.front();
  }
}

TEST_F(ConvertRunTest, FailedDeletesInALargeGroupKeepTheirFilesAndEndTheRunWithOneMessage) {
  // Deletes are slow (a disk that discards), so after the first group of 16
  // files (59 down to 44) the second (43 down to 12) is deleted by several
  // threads; two of its deletes fail.
  for (int i = 0; i < 60; ++i) Post(test::NumberedFormpost(i), "n=" + std::to_string(i));
  hook.Set([](fs::SysOp op, const std::string& path) {
    if (op != fs::SysOp::kDelete) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    const std::string name = test::ShownName(path);
    return name == "formpost00030" ? EACCES : name == "formpost00020" ? EIO : 0;
  });
  EXPECT_EQ(Run(), ConvertOutcome::kEnded);
  hook.Clear();
  // The failure of the earlier record is the one reported, once.
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"auto!fuct: 70"});
  std::string expected;
  for (int i = 59, number = 1; i >= 12; --i, ++number) expected += Rec("n: " + std::to_string(i), number);
  EXPECT_EQ(Digest(), expected);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(Exists(dir / test::NumberedFormpost(i)), i < 12 || i == 20 || i == 30) << i;
}

TEST_F(ConvertRunTest, ADigestCutShortByACrashGetsALineEndBeforeTheNextRecord) {
  struct Case {
    std::string torn, repaired;
  } cases[] = {{"issued:  07/01/97 10:20:30\r\nread-[]  repl", "issued:  07/01/97 10:20:30\r\nread-[]  repl\r\n"},
               {"issued:  07/01/97 10:20:30\r", "issued:  07/01/97 10:20:30\r\n"}};  // cut inside a line end
  for (const Case& c : cases) {
    WriteBytes(dir / kDigest, c.torn);
    Post("formpost", "a=1");
    EXPECT_EQ(Run(), ConvertOutcome::kShown);
    EXPECT_EQ(Digest(), c.repaired + Rec("a: 1", 1) + kSig);
  }
}

TEST_F(ConvertRunTest, ADiskThatFillsUpLeavesNoTornRecordAndNoFileLost) {
  Post("formpos1", "a=1");
  Post("formpos2", "a=2");
  Post("formpost", std::string(70000, 'x'));  // larger than the write buffer: written at once
  int writes = 0;
  hook.Set([&](fs::SysOp op, const std::string& path) {
    // The first record reaches the disk; the disk is full for the rest.
    return op == fs::SysOp::kWrite && test::ShownName(path) == kDigest && ++writes > 1 ? ENOSPC : 0;
  });
  WriteBytes(dir / kDigest, "earlier\r\n");
  EXPECT_EQ(Run(), ConvertOutcome::kEnded);
  hook.Clear();
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"auto!fuct: 61"});
  EXPECT_GE(writes, 2);
  EXPECT_EQ(Digest(), "earlier\r\n");  // the first record, never synced, is cut off again
  for (const char* n : {"formpos1", "formpos2", "formpost"}) EXPECT_TRUE(Exists(dir / n)) << n;
}

TEST_F(ConvertRunTest, AFileThatChangedAfterItWasReadIsNotDeleted) {
  Post("formpos1", "a=1");
  Post("formpost", "a=2");
  bool appended = false;
  // Where a lease is granted, a writer cannot change a file the run holds
  // from its read to its delete (the writer waits, and the run sees it:
  // ConcurrentWriter); the size and time are what tell where no lease is.
  hook.Set([&](fs::SysOp op, const std::string& path) {
    if (op == fs::SysOp::kLease) return EINVAL;
    // The mail client is still writing formpost when the records are synced.
    if (op == fs::SysOp::kSync && test::ShownName(path) == kDigest && !appended) {
      appended = true;
      const std::string held = test::TakenOrNamed(dir.path(), "formpost");
      std::string bytes = ReadBytes(held);
      WriteBytes(held, bytes + "&b=3");
    }
    return 0;
  });
  ConvertOptions noQuiet;
  noQuiet.quietTime = std::chrono::milliseconds(0);
  EXPECT_EQ(Run(noQuiet), ConvertOutcome::kShown);
  EXPECT_TRUE(appended);
  hook.Clear();
  EXPECT_EQ(ReadBytes(dir / "formpost"), "a=2&b=3");
  EXPECT_FALSE(Exists(dir / "formpos1"));
  // The next run converts it whole.
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_FALSE(Exists(dir / "formpost"));
  EXPECT_NE(Digest().find("a: 2\r\nb: 3"), std::string::npos);
}

TEST_F(ConvertRunTest, ProgressIsReportedAndStoppingKeepsWhatWasNotConverted) {
  for (const char* n : {"formpos1", "formpos2", "formpos3", "formpos4", "formpost"}) Post(n, std::string("f=") + n);
  std::vector<std::string> reports;
  ui.onProgress = [&](int done, int total, const std::string& name) {
    reports.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + name);
    return done < 2;  // the user presses Cancel during the second file
  };
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(reports, (std::vector<std::string>{"1/5 formpost", "2/5 formpos4"}));
  EXPECT_EQ(ui.progressFinished, 1);
  EXPECT_EQ(Digest(), Rec("f: formpost", 1) + Rec("f: formpos4", 2) + kSig);
  EXPECT_FALSE(Exists(dir / "formpost"));
  EXPECT_FALSE(Exists(dir / "formpos4"));
  for (const char* n : {"formpos1", "formpos2", "formpos3"}) EXPECT_TRUE(Exists(dir / n)) << n;
  // One message says so, with the counts, before the digest is shown.
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{
                               "The conversion was stopped: 2 formposts were converted, 3 formposts stay in the auto-path."});
  EXPECT_EQ(setTextCalls, 1);
}

// A Cancel given while the first group (16 files) is being committed, at its
// first delete: the run converts no file after it, and the message counts
// the group.
TEST_F(ConvertRunTest, ACancelDuringACommitStopsTheRunBeforeItsNextFile) {
  const int n = 40;
  for (int i = 0; i < n; ++i) Post(test::NumberedFormpost(i, 2), "n=" + std::to_string(i));
  std::atomic<bool> cancelled{false};
  int reportsAfterCancel = 0;
  ui.onProgress = [&](int, int, const std::string&) {
    reportsAfterCancel += cancelled ? 1 : 0;
    return !cancelled;
  };
  ui.onPoll = [&] { return !cancelled; };
  hook.Set([&](fs::SysOp op, const std::string& path) {
    if (op == fs::SysOp::kDelete && fs::BaseName(path).rfind("formpo", 0) == 0) cancelled = true;
    return 0;
  });
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  hook.Clear();
  EXPECT_EQ(reportsAfterCancel, 0);
  int left = 0;
  for (int i = 0; i < n; ++i) left += Exists(dir / test::NumberedFormpost(i, 2));
  EXPECT_EQ(left, n - 16);
  const std::string digest = Digest();
  int records = 0;
  for (std::size_t at = digest.find("___________________#"); at != std::string::npos;
       at = digest.find("___________________#", at + 1))
    ++records;
  EXPECT_EQ(records, 16);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{
                               "The conversion was stopped: 16 formposts were converted, 24 formposts stay in the "
                               "auto-path."});
}

TEST_F(ConvertRunTest, TheReportCountsWhatTheRunDidAndWhereItsRecordsBegin) {
  Post("formpos1", "a=1");
  Post("formpost", "a=2");
  ConvertReport report;
  auto run = [&] { return ConvertAndShow(pm, ui, clock, [this](const std::string& t) { shownText = t; }, {}, &report); };
  EXPECT_EQ(run(), ConvertOutcome::kShown);
  EXPECT_EQ(report.converted, 2);
  EXPECT_EQ(report.remaining, 0);
  EXPECT_FALSE(report.cancelled);
  EXPECT_EQ(report.failureCode, 0);
  EXPECT_EQ(report.firstRecordLine, 0u);
  // The second run of the day begins after the first run's lines, on a line
  // of its own also when the digest was left torn; a file that is not
  // converted is one that stays, and a cancelled run of one file says so in
  // the singular.
  const std::string before = Digest() + "torn";
  WriteBytes(dir / kDigest, before);
  Post("formpost", "a=3");
  Post("formpos5", "a=%");  // decoding fails: it keeps its record and stays
  ui.onProgress = [](int, int, const std::string&) { return false; };
  EXPECT_EQ(run(), ConvertOutcome::kShown);
  EXPECT_TRUE(report.cancelled);
  EXPECT_EQ(report.converted, 1);
  EXPECT_EQ(report.remaining, 1);
  EXPECT_EQ(report.firstRecordLine, 18u);  // two records of 8 lines, the signature line, "torn"
  EXPECT_EQ(ui.LastMessage(), "The conversion was stopped: 1 formpost was converted, 1 formpost stays in the auto-path.");
}


// ---- review --------------------------------------------------------------------

TEST_F(ConvertRunTest, ARecordWhoseWriteFailedIsNotWrittenAfterTheRunEnded) {
  Post("formpost", std::string(70000, 'x'));  // larger than the write buffer: written at once
  int writes = 0;
  hook.Set([&](fs::SysOp op, const std::string& path) {
    // The disk is full for the first write only.
    return op == fs::SysOp::kWrite && test::ShownName(path) == kDigest && ++writes == 1 ? ENOSPC : 0;
  });
  EXPECT_EQ(Run(), ConvertOutcome::kEnded);
  hook.Clear();
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"auto!fuct: 61"});
  EXPECT_TRUE(Exists(dir / "formpost"));
  // The run reported the failure and keeps the file for the next run: its
  // record must not reach the digest behind the user's back.
  EXPECT_EQ(Exists(dir / kDigest) ? Digest().size() : 0u, 0u);
}


TEST_F(ConvertRunTest, AFileGoneBeforeItsDeleteDoesNotEndTheRun) {
  Post("formpos1", "a=1");
  Post("formpost", "a=2");
  bool gone = false;
  hook.Set([&](fs::SysOp op, const std::string& path) {
    // Another program (or a second window) removes formpos1 after it was read.
    if (op == fs::SysOp::kSync && test::ShownName(path) == kDigest && !gone) {
      gone = true;
      std::remove((dir / "formpos1").c_str());
    }
    return 0;
  });
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  hook.Clear();
  EXPECT_TRUE(ui.shown.empty());
}


TEST_F(ConvertRunTest, ARelativeAutoPathIsTakenFromTheFolderTheRunStartedIn) {
  // A hand-edited korrimo.ini may name the auto-path relative to the
  // program's folder, which is the current directory when the run starts.
  test::MakeDir(dir / "posts");
  WriteBytes(dir / "posts/formpost", "a=1");
  fs::ChangeDirectory(dir.path());
  pm.AutoPath = "posts";
  ConvertReport report;
  EXPECT_EQ(ConvertAndShow(pm, ui, clock, [this](const std::string& t) { shownText = t; }, {}, &report),
            ConvertOutcome::kShown);
  EXPECT_TRUE(ui.shown.empty()) << ui.Nth(0).kind << " " << ui.Nth(0).prompt;
  EXPECT_EQ(report.converted, 1);
  EXPECT_EQ(report.remaining, 0);
  EXPECT_FALSE(Exists(dir / "posts/formpost"));
}

TEST_F(ConvertRunTest, AFailedRunWritesNothingMoreOnceItLetGoOfTheFolder) {
  // formpost's read fails, so its record (the last number there is) waits
  // in the digest's buffer; formpos1 then overflows the counter.
  Post("formpos1", "a=1");
  Post("formpost", "a=2");
  hook.Set([](fs::SysOp op, const std::string& path) {
    return op == fs::SysOp::kRead && test::ShownName(path) == "formpost" ? EIO : 0;
  });
  std::string atMessage = "(no message)";
  ui.onMessage = [&](const test::Shown& s) {
    if (s.prompt.rfind("auto!fuct", 0) != 0) return;
    // Another run may take the folder now: what it finds must be all.
    fs::DirectoryLock other(dir.path());
    EXPECT_TRUE(other.TryLock());
    atMessage = Exists(dir / kDigest) ? Digest() : "";
  };
  ConvertOptions options;
  options.recordsBefore = 32766;
  EXPECT_EQ(Run(options), ConvertOutcome::kEnded);
  hook.Clear();
  EXPECT_EQ(ui.Messages(), (std::vector<std::string>{"drill@fuct: 57", "auto!fuct: 6"}));
  EXPECT_EQ(Exists(dir / kDigest) ? Digest() : "", atMessage);
  EXPECT_TRUE(Exists(dir / "formpost"));
  EXPECT_TRUE(Exists(dir / "formpos1"));
}

TEST_F(ConvertRunTest, AFormpostReplacedByALinkAfterTheListingIsNotReadThroughIt) {
  KORRIMO_POSIX_ONLY("a symbolic link needs an administrator's privilege on Windows");
#ifndef _WIN32
  Post("formpos1", "a=1");
  Post("formpost", "a=2");
  WriteBytes(appDir / "secret", "pin=1234");
  bool swapped = false;
  hook.Set([&](fs::SysOp op, const std::string& path) {
    // Someone who may write the auto-path puts a link in the listed file's
    // place just before the run looks at it.
    if (op == fs::SysOp::kOpen && test::ShownName(path) == "formpost" && !swapped) {
      swapped = true;
      ::unlink((dir / "formpost").c_str());
      EXPECT_EQ(::symlink((appDir / "secret").c_str(), (dir / "formpost").c_str()), 0);
    }
    return 0;
  });
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  hook.Clear();
  EXPECT_TRUE(swapped);
  EXPECT_EQ(Digest().find("1234"), std::string::npos);
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(Digest(), Rec("a: 1", 1) + kSig);
  EXPECT_TRUE(fs::IsSymbolicLink(dir / "formpost"));
#endif
}


TEST_F(ConvertRunTest, AFailedRunMakesItsDeletesDurableAlsoWhenOneOfThemFails) {
  // formpost and formpos2 are recorded (the last numbers there are), then
  // formpos1 overflows the counter; while the run makes what it did
  // durable, formpost cannot be deleted.
  Post("formpos1", "a=1");
  Post("formpos2", "a=2");
  Post("formpost", "a=3");
  std::vector<std::string> calls;
  hook.Set([&](fs::SysOp op, const std::string& path) {
    const std::string name = PrivateOrBaseName(path);
    if (op == fs::SysOp::kSync) calls.push_back("sync " + name);
    if (op == fs::SysOp::kDelete) {
      calls.push_back("delete " + name);
      if (name == "formpost") return EACCES;
    }
    return 0;
  });
  ConvertOptions options;
  options.recordsBefore = 32765;
  EXPECT_EQ(Run(options), ConvertOutcome::kEnded);
  hook.Clear();
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"auto!fuct: 6"});
  EXPECT_TRUE(Exists(dir / "formpost"));
  EXPECT_FALSE(Exists(dir / "formpos2"));
  EXPECT_TRUE(Exists(dir / "formpos1"));
  // formpos2's delete is made durable: after a power cut it must not come
  // back beside its record.
  EXPECT_EQ(calls, (std::vector<std::string>{"sync .korrimo-convert.journal", "sync .", "sync .korrimo-convert.journal",
                                             "sync .", "sync 1_7_97.txt", "delete formpost", "delete formpos2",
                                             "sync .", "sync .", "delete .korrimo-convert.journal", "sync ."}));
}


TEST_F(ConvertRunTest, AFileLeftForItsWriterThatIsGoneByTheEndIsNotCountedAsLeft) {
  // A mail client still writes formpost, then renames it to a name the
  // filter does not match: at the run's end nothing is left for the next
  // run.
  Post("formpos1", "a=1");
  Post("formpost", "a=2");
  hook.Set([&](fs::SysOp op, const std::string& path) {
    if (op != fs::SysOp::kLease || test::ShownName(path) != "formpost") return 0;
    ::unlink((dir / "formpost").c_str());
    return EAGAIN;  // a writer holds it
  });
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  hook.Clear();
  EXPECT_TRUE(ui.Messages().empty()) << ui.Message(0);
  EXPECT_EQ(Digest(), Rec("a: 1", 1) + kSig);
}


// What the run left for the next one is told over the digest, once it is
// shown, as the stopped run's count is told before it.
TEST_F(ConvertRunTest, FilesLeftForTheirWriterAreToldOnceTheDigestIsShown) {
  Post("formpos1", "b=1");
  Post("formpost", "a=1");
  ASSERT_TRUE(fs::LinkNewName(dir / "formpost", dir / ".korrimo-collect.77.0"));  // still being delivered
  std::string shownAtMessage = "(no message)";
  ui.onMessage = [&](const test::Shown&) { shownAtMessage = shownText; };
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Files still being written, left for the next run: 1"});
  EXPECT_EQ(shownAtMessage, Rec("b: 1", 1) + kSig);
  EXPECT_EQ(lastReport.remaining, 1);
}

// The digest is shown from one read of the file as the run left it, an
// earlier run's records of the day included; the same read tells where this
// run's records begin.  A failure of that read ends the command as the run's
// own failures do: the digest is not shown and the text stays changed.
TEST_F(ConvertRunTest, TheDigestIsShownFromOneReadOfTheWholeFile) {
  const std::string earlier = Rec("a: 0", 1) + kSig;
  for (const bool readFails : {false, true}) {
    SCOPED_TRACE(readFails ? "the show's read fails" : "the show's read succeeds");
    test::TempDir d;
    pm.AutoPath = d.path();
    ui.shown.clear();
    shownText.clear();
    pm.TextChanged = 1;
    pm.CurrentFile = "/docs/letter.txt";
    WriteBytes(d / kDigest, earlier);
    WriteBytes(d / "formpost", "a=1");
    test::SetModifiedTime(d / "formpost", PostTime(30));
    // The digest is opened to append to it, its last bytes read to start on
    // a line of the run's own, and then read once to be shown.
    int opens = 0;
    hook.Set([&](fs::SysOp op, const std::string& path) {
      if (op != fs::SysOp::kOpen || test::ShownName(path) != kDigest) return 0;
      return ++opens == 3 && readFails ? EIO : 0;
    });
    ConvertReport report;
    const ConvertOutcome outcome =
        ConvertAndShow(pm, ui, clock, [this](const std::string& t) { shownText = t; }, {}, &report);
    hook.Clear();
    EXPECT_EQ(opens, 3);
    EXPECT_EQ(ReadBytes(d / kDigest), earlier + Rec("a: 1", 1) + kSig);
    EXPECT_FALSE(Exists(d / "formpost"));
    if (readFails) {
      EXPECT_EQ(outcome, ConvertOutcome::kEnded);
      EXPECT_EQ(ui.Messages(), std::vector<std::string>{"auto!fuct: 57"});
      EXPECT_EQ(report.failureCode, 57);
      EXPECT_EQ(shownText, "");
      EXPECT_EQ(pm.TextChanged, 1);
      EXPECT_EQ(pm.CurrentFile, "/docs/letter.txt");
      continue;
    }
    EXPECT_EQ(outcome, ConvertOutcome::kShown);
    EXPECT_TRUE(ui.Messages().empty()) << ui.Message(0);
    EXPECT_EQ(shownText, ReadBytes(d / kDigest));
    EXPECT_EQ(pm.TextChanged, 0);
    EXPECT_EQ(pm.CurrentFile, fs::JoinPath(d.path(), kDigest));
    EXPECT_EQ(report.firstRecordLine, 9u);  // the earlier record's 8 lines and its signature line
  }
}

}  // namespace
}  // namespace korrimo
