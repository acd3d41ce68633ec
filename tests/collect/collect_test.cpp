// The collector's command in this process: its options, where the
// formposts go, the sources of mail and a message that cannot be parsed or
// read, the lock, and its exit codes.
#include "collect/collect.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "collect/collect_support.h"
#include "collect/memory.h"
#include "core/platform/directories.h"
#include "core/platform/fault_hook.h"
#include "core/platform/paths.h"
#include "support/fault_hook_guard.h"
#include "support/test_support.h"

namespace korrimo::collect::test {
namespace {

TEST_F(CollectTest, MessagesWithoutFormpostAndBytesThatAreNoMailExitZero) {
  Result r = Into({}, Fixture("no_formpost.eml"));
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.err, "korrimo-collect: standard input <none@example.org>: no formpost\n");
  r = Into({}, std::string("\x01\x02\x03", 3));
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.err, "korrimo-collect: standard input: not a mail message; no formpost\n");
  EXPECT_TRUE(Collected().empty());
}

TEST_F(CollectTest, TheAutoPathComesFromTheSettingsFileBesideTheProgram) {
  // First run: the settings file is created with the program's folder as
  // the auto-path, as the program itself does.
  Result r = Run({}, FormMail("a=1"));
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(ReadBytes(program / "korrimo.ini"), "[settings]\r\npath=" + program.path() + "\r\nfilter=form*\r\n");
  EXPECT_EQ(ReadBytes(program / "formpost"), "a=1");
  // Then the path the user set.
  WriteBytes(program / "korrimo.ini", "[settings]\r\npath=" + into + "\r\nfilter=form*\r\n");
  r = Run({}, FormMail("b=2"));
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "b=2"}}));
  EXPECT_EQ(r.err.find("note"), std::string::npos) << r.err;
  // A filter that would leave the formposts unconverted is pointed out.
  WriteBytes(program / "korrimo.ini", "[settings]\r\npath=" + into + "\r\nfilter=*.att\r\n");
  r = Run({}, FormMail("c=3"));
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.err.find("note: the file filter \"*.att\""), std::string::npos) << r.err;
  // Both settings from one reading, in the encoding Notepad saved the file
  // in: UTF-16 too.
  std::string utf16 = "\xFF\xFE";
  for (char c : "[settings]\r\npath=" + into + "\r\nfilter=*.att\r\n") utf16 += std::string{c, '\0'};
  WriteBytes(program / "korrimo.ini", utf16);
  r = Run({}, FormMail("d=4"));
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.err.find("note: the file filter \"*.att\""), std::string::npos) << r.err;
}

TEST_F(CollectTest, AProgramFolderThatCannotBeWrittenKeepsTheSettingsInTheUsersFolders) {
  // A read-only file system as root (who may write anywhere else), the
  // permissions otherwise.
  const std::string dir = base / "usr-bin";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  bool mounted = false;
  if (::geteuid() == 0) {
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a read-only tmpfs here (" << std::strerror(errno) << "); not tested here";
    mounted = true;
  } else {
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  }
  const std::string config = base / "config";
  std::filesystem::create_directories(config + "/korrimo");
  WriteBytes(config + "/korrimo/korrimo.ini", "[settings]\r\npath=" + into + "\r\n");
  std::ostringstream out, err;
  const int fd = ::open((KORRIMO_COLLECT_FIXTURES + std::string("/attachment_base64.eml")).c_str(), O_RDONLY);
  CollectContext context;
  context.programDir = dir;
  context.folders = FolderEnvironment{base.path(), config, base / "data"};
  context.input = fd;
  context.out = &out;
  context.err = &err;
  const int code = RunCollect({}, context);
  ::close(fd);
  if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
  EXPECT_EQ(code, kExitOk) << err.str();
  EXPECT_EQ(Collected(), (Files{{"formpost", Fixture("attachment_base64.1")}}));
}

TEST_F(CollectTest, SettingsThatCannotBeReadOrNameNoFolderFailForLater) {
  FaultHookGuard faults([&](fs::SysOp op, const std::string& p) {
    return op == fs::SysOp::kOpen && fs::BaseName(p) == "korrimo.ini" ? EACCES : 0;
  });
  WriteBytes(program / "korrimo.ini", "[settings]\r\npath=" + into + "\r\n");
  Result r = Run({}, FormMail("a=1"));
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_NE(r.err.find("korrimo.ini: Permission denied."), std::string::npos) << r.err;
  faults.Clear();
  WriteBytes(program / "korrimo.ini", "[settings]\r\nfilter=form*\r\n");
  r = Run({}, FormMail("a=1"));
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_NE(r.err.find("no auto-path"), std::string::npos) << r.err;
  r = Run({"--into", base / "gone"}, FormMail("a=1"));
  EXPECT_EQ(r.code, kExitTempFail);
  // A line that is no text in the file's encoding may be the auto-path's.
  std::string halfCharacter = "\xFF\xFE";
  for (char c : "[settings]\r\npath=" + into) halfCharacter += std::string{c, '\0'};
  WriteBytes(program / "korrimo.ini", halfCharacter + std::string("\x00\xD8\r\0\n\0", 6));
  r = Run({}, FormMail("a=1"));
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_EQ(r.err, "korrimo-collect: cannot read the settings file " + program / "korrimo.ini" +
                       ": line 2 of the settings file cannot be read: The line is no UTF-16 text (half of a "
                       "character, or an odd byte at the end).\n");
  EXPECT_TRUE(Collected().empty());
}

TEST_F(CollectTest, OptionsAndHelp) {
  Result r = Run({"--help"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.out,
            "Usage: korrimo-collect [--into DIR] [--filter [--unchanged-exit N]]\n"
            "       korrimo-collect [--into DIR] [--maildir DIR | --mbox FILE]...\n"
            "\n"
            "Writes every form submission (formpost) found in mail into the auto-path of\n"
            "korrimo, as formpost, formpos1, formpos2 ..., never replacing a file.\n"
            "\n"
            "Without --maildir or --mbox, reads one message from standard input, as a mail\n"
            "delivery agent (procmail, maildrop, fetchmail --mda, a Sieve pipe) hands it on.\n"
            "\n"
            "  --filter       pass the message on to standard output as it came, with the\n"
            "                 header \"X-Korrimo-Collected: N\" added when N formposts were\n"
            "                 written (procmail :0 fw, maildrop xfilter, Sieve filter)\n"
            "  --unchanged-exit N\n"
            "                 with --filter: when nothing was taken, write nothing and exit\n"
            "                 N (procmail then keeps the message as it came)\n"
            "  --maildir DIR  every message in DIR/new and DIR/cur not collected before\n"
            "                 (the messages are never changed, moved or deleted)\n"
            "  --mbox FILE    every message of an mbox file not collected before (read only)\n"
            "  --into DIR     write into DIR instead of the auto-path set in korrimo.ini\n"
            "  --help         show this text\n"
            "\n"
            "Each message's line also goes to korrimo-collect.log beside korrimo.ini.\n"
            "\n"
            "Exit status:\n"
            "  0   every formpost is safely on disk, or there was none\n"
            "  64  wrong options\n"
            "  75  the settings could not be read, a formpost could not be written, a\n"
            "      message could not be read, or a lock was not had within 60 s; the\n"
            "      delivering program keeps the message and tries again later\n"
            "  N   --filter --unchanged-exit N: nothing was taken, nothing written\n");
  EXPECT_EQ(Run({"--bogus"}).code, kExitUsage);
  EXPECT_EQ(Run({"--maildir"}).code, kExitUsage);
  EXPECT_EQ(Run({"--into="}).code, kExitUsage);
}

TEST_F(FilterTest, UnchangedExitLeavesAMessageNothingWasTakenFromToTheAgent) {
  Result r = Collect(Args({"--unchanged-exit", "1"}), program.path(), Fixture("letter.eml"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.message, "");
  r = Collect(Args({"--unchanged-exit=1"}), program.path(), Fixture("body_text_plain.eml"));
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.message, "X-Korrimo-Collected: 1\r\n" + Fixture("body_text_plain.eml"));
  EXPECT_EQ(Contents(into), (Files{{"formpost", Fixture("body_text_plain.1")}}));
  // N at the bounds of an exit status (before, planted: 256 was taken, and
  // the collector exited 0 with nothing on standard output, which procmail's
  // ":0 fw" takes for an empty message).  0 would say the same; 75 is the
  // collector's own "try again later".
  struct Bound {
    const char* n;
    bool taken;
  };
  for (const Bound b : {Bound{"0", false}, Bound{"1", true}, Bound{"74", true}, Bound{"75", false}, Bound{"76", true},
                        Bound{"255", true}, Bound{"256", false}, Bound{"-1", false}, Bound{"1000", false}}) {
    SCOPED_TRACE(b.n);
    r = Collect(Args({"--unchanged-exit", b.n}), program.path(), Fixture("letter.eml"));
    EXPECT_EQ(r.code, b.taken ? std::stoi(b.n) : kExitUsage) << r.err;
    EXPECT_EQ(r.message, "");
    if (!b.taken) {
      EXPECT_EQ(r.err, "korrimo-collect: --unchanged-exit takes an exit status from 1 to 255 other than 75 (see "
                       "korrimo-collect --help)\n");
    }
  }
  for (std::vector<std::string> wrong : {std::vector<std::string>{"--filter", "--unchanged-exit", "x"},
                                         {"--unchanged-exit", "1"},
                                         {"--filter", "--maildir", base.path()}}) {
    r = Collect(wrong, program.path(), Fixture("letter.eml"));
    EXPECT_EQ(r.code, kExitUsage) << wrong.back();
    EXPECT_EQ(r.message, "");
  }
}

TEST_F(CollectTest, AMaildirIsCollectedOnceByUniqueNameAndNeverChanged) {
  const std::string md = base / "Maildir";
  Maildir(md);
  WriteBytes(md + "/new/1700000001.M1P1.host", Fixture("attachment_base64.eml"));
  WriteBytes(md + "/cur/1700000000.M1P1.host:2,S", Fixture("two_formposts.eml"));
  WriteBytes(md + "/cur/1700000002.M1P1.host:2,", Fixture("no_formpost.eml"));
  WriteBytes(md + "/new/.hidden", FormMail("hidden=1"));
  WriteBytes(md + "/tmp/1700000003.M1P1.host", FormMail("tmp=1"));
  auto snapshot = [&] {
    Files all;
    for (const char* sub : {"/new", "/cur", "/tmp"})
      for (const auto& [n, b] : Contents(md + sub)) all[std::string(sub) + "/" + n] = b;
    return all;
  };
  const Files before = snapshot();
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // In the order of the unique names (the delivery times).
  EXPECT_EQ(Collected(), (Files{{"formpost", Fixture("two_formposts.1")},
                                {"formpos1", Fixture("two_formposts.2")},
                                {"formpos2", Fixture("attachment_base64.1")}}));
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
  // A mail client moves the new message to cur/ and flags it; a new one
  // arrives.  Only the new one is collected.
  ASSERT_EQ(::rename((md + "/new/1700000001.M1P1.host").c_str(), (md + "/cur/1700000001.M1P1.host:2,RS").c_str()), 0);
  WriteBytes(md + "/new/1700000009.M2P2.host", FormMail("late=1"));
  r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected().size(), 4u);
  EXPECT_EQ(Collected()["formpos3"], "late=1");
  EXPECT_EQ(r.err, "korrimo-collect: " + md + "/new/1700000009.M2P2.host: formpos3 written into " + into + "\n");
  // The memory lies beside the settings file.
  EXPECT_TRUE(Exists(program / kMemoryFileName));
  EXPECT_EQ(Into({"--maildir", base / "nomaildir"}).code, kExitTempFail);
}

TEST_F(CollectTest, AnMboxIsCollectedOnceByTheContentOfEachMessage) {
  const std::string mbox = base / "Inbox";
  auto from = [](const std::string& m) { return "From a@example.org Sun Dec 20 06:00:00 2026\n" + m + "\n"; };
  WriteBytes(mbox, from(FormMail("a=1", "one@x")) + from(FormMail("b=2")) + from(Fixture("two_formposts.eml")));
  const std::string before = ReadBytes(mbox);
  Result r = Into({"--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "a=1"},
                                {"formpos1", "b=2"},
                                {"formpos2", Fixture("two_formposts.1")},
                                {"formpos3", Fixture("two_formposts.2")}}));
  EXPECT_EQ(ReadBytes(mbox), before);
  EXPECT_FALSE(Exists(mbox + ".lock"));
  // Appended mail: only the new messages.  The same message without an id
  // again is the same bytes, so it counts as collected.
  WriteBytes(mbox, before + from(FormMail("c=3")) + from(FormMail("b=2")));
  r = Into({"--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected().size(), 5u);
  EXPECT_EQ(Collected()["formpos4"], "c=3");
  EXPECT_EQ(Into({"--mbox", base / "none"}).code, kExitTempFail);
}

TEST_F(CollectTest, AMessageThatCannotBeParsedInAnMboxIsReportedAndTheRestCollected) {
  const std::string mbox = base / "Inbox";
  auto from = [](const std::string& m) { return "From a@example.org Sun Dec 20 06:00:00 2026\n" + m + "\n"; };
  // Messages larger than the parser's buffer, so that it reads on from the
  // file after each broken one; none has a Message-ID, so each is
  // remembered by its bytes.
  const std::string pad(6000, 'p');
  std::string bytes = from(FormMail("a=1&pad=" + pad)) + from("\x01\x02 not a header line\nb=2\n") +
                      from(FormMail("c=3&pad=" + pad)) + from(" folded first line\nFrom: x\n\nd=4\n") +
                      from(FormMail("e=5"));
  // A last message cut short after its From_ line.
  bytes += "From a@example.org Sun Dec 20 06:00:00 2026\n\x01";
  WriteBytes(mbox, bytes);
  Result r = Into({"--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "a=1&pad=" + pad},
                                {"formpos1", "c=3&pad=" + pad},
                                {"formpos2", "e=5"}}));
  for (const char* broken : {" message 2: not a mail message; no formpost\n",
                             " message 4: not a mail message; no formpost\n"})
    EXPECT_NE(r.err.find(mbox + broken), std::string::npos) << broken << r.err;
  EXPECT_NE(r.err.find(mbox + " message 5: formpos2 written"), std::string::npos) << r.err;
  // The message cut short is not complete yet: it is neither reported nor
  // remembered.
  EXPECT_EQ(r.err.find(" message 6"), std::string::npos) << r.err;
  // Again: everything, broken or not, is remembered as it was.
  r = Into({"--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Collected().size(), 3u);
  // The cut message is written in full, and the next one has only its From_
  // line yet: the one complete new message is collected.
  const std::string fromLine = "From a@example.org Sun Dec 20 06:00:00 2026\n";
  bytes.pop_back();
  bytes += FormMail("f=6") + "\n" + fromLine;
  WriteBytes(mbox, bytes);
  r = Into({"--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "korrimo-collect: " + mbox + " message 6: formpos3 written into " + into + "\n");
  // Once the last one is there, with the empty line its writer puts after
  // it, it alone is collected.
  WriteBytes(mbox, bytes + FormMail("g=7"));
  r = Into({"--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  WriteBytes(mbox, bytes + FormMail("g=7") + "\n");
  r = Into({"--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "korrimo-collect: " + mbox + " message 7: formpos4 written into " + into + "\n");
  EXPECT_EQ(Collected().size(), 5u);
  EXPECT_EQ(Collected()["formpos3"], "f=6");
  EXPECT_EQ(Collected()["formpos4"], "g=7");
}

TEST_F(CollectTest, AMessageThatCannotBeParsedInAMaildirIsReportedAndTheRestCollected) {
  const std::string md = base / "Maildir";
  Maildir(md);
  WriteBytes(md + "/new/1.x", FormMail("a=1"));
  WriteBytes(md + "/new/2.x", "\x01\x02 not a header line\nb=2\n");
  WriteBytes(md + "/new/3.x", "");
  WriteBytes(md + "/cur/4.x:2,S", " folded first line\nFrom: x\n\nd=4\n");
  WriteBytes(md + "/new/5.x", FormMail("e=5"));
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "a=1"}, {"formpos1", "e=5"}}));
  for (const std::string broken : {"/new/2.x", "/new/3.x", "/cur/4.x:2,S"})
    EXPECT_NE(r.err.find(md + broken + ": not a mail message; no formpost\n"), std::string::npos) << r.err;
  r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Collected().size(), 2u);
}

TEST_F(CollectTest, AMessageThatCannotBeReadIsPassedOverAndTheRunFailsForLater) {
  // Before: one unreadable message (mode 000) in a Maildir stopped every
  // run at it: 0 of the other 19 collected in 3 runs.
  const std::string md = base / "Maildir";
  Maildir(md);
  for (int i = 0; i < 20; ++i) WriteBytes(md + "/new/" + std::to_string(100 + i) + ".x", FormMail("n=" + std::to_string(i)));
  const std::string locked = md + "/new/103.x";
  FaultHookGuard faults([&](fs::SysOp o, const std::string& p) { return o == fs::SysOp::kOpen && p == locked ? EACCES : 0; });
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_NE(r.err.find(locked + ": cannot be read, passed over: "), std::string::npos) << r.err;
  EXPECT_EQ(Collected().size(), 19u);
  faults.Clear();
  r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected().size(), 20u);
  EXPECT_EQ(r.err, "korrimo-collect: " + locked + ": formpo19 written into " + into + "\n");
}

TEST_F(CollectTest, AnMboxOrALargeMessageThatCannotBeReadFailsForLaterAndIsCollectedOnceItCanBe) {
  // The collector's own opens and reads of mail files ask the fault hook,
  // as the file services' calls do.
  const std::string mbox = base / "Inbox", md = base / "Maildir";
  Maildir(md);
  // The second message is larger than an mbox message held whole: it is
  // read where it stands.
  const std::string pad(2 << 20, 'p');
  WriteBytes(mbox, FromLine() + FormMail("a=1") + "\n" + FromLine() + FormMail("b=2&pad=" + pad) + "\n");
  const std::string large = md + "/new/1.large";
  WriteBytes(large, FormMail("c=3&pad=" + pad));
  struct Case {
    const char* what;
    std::string source;
    fs::SysOp op;
    int errnum;
    std::string path;  // the file the call fails on
    std::string line;
  } cases[] = {
      {"the mbox's open", mbox, fs::SysOp::kOpen, EACCES, mbox, mbox + ": "},
      {"the mbox's read", mbox, fs::SysOp::kRead, EIO, mbox, mbox + ": "},
      {"a large message's open", md, fs::SysOp::kOpen, EACCES, large, large + ": cannot be read, passed over: "},
      {"a large message's read", md, fs::SysOp::kRead, EIO, large, large + ": cannot be read, passed over: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultHookGuard faults([&](fs::SysOp o, const std::string& p) { return o == c.op && p == c.path ? c.errnum : 0; });
    Result r = Into({c.source == mbox ? "--mbox" : "--maildir", c.source});
    faults.Clear();
    EXPECT_EQ(r.code, kExitTempFail) << r.err;
    EXPECT_NE(r.err.find("korrimo-collect: " + c.line), std::string::npos) << r.err;
    EXPECT_TRUE(Collected().empty()) << r.err;
  }
  Result r = Into({"--mbox", mbox, "--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "a=1"}, {"formpos1", "b=2&pad=" + pad}, {"formpos2", "c=3&pad=" + pad}}));
  EXPECT_EQ(Into({"--mbox", mbox, "--maildir", md}).err, "");
}

TEST_F(CollectTest, AnotherCollectorsLockIsWaitedForAtMostTheLockTimeThenLeftForLater) {
  // Before: the wait had no limit and no word, and a systemd oneshot never
  // ended.
  const std::string md = base / "Maildir";
  Maildir(md);
  WriteBytes(md + "/new/1.x", FormMail("n=1"));
  Collect({"--into", into}, program.path(), FormMail("first=1"));  // makes the settings folder
  fs::DirectoryLock held(program.path());
  ASSERT_TRUE(held.TryLock());
  const auto begin = std::chrono::steady_clock::now();
  Result r = Collect({"--into", into, "--maildir", md}, program.path(), {}, std::chrono::milliseconds(300));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(300));
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_EQ(r.err, "korrimo-collect: another collector held the lock on " + program.path() +
                       " for 0.3 s; not collected now (exit status 75)\n");
  EXPECT_EQ(Collected().size(), 1u);
}

TEST_F(CollectTest, WhatOneModeTookNoOtherModeWritesAgain) {
  // Before: a Maildir that the README's procmail recipe filed the filtered
  // mail into gave every formpost a second time.  The header the filter adds
  // proves nothing (a sender may set it): the memory does.
  const std::string mail = FormMail("a=1", "one@x");
  const std::string forged = "X-Korrimo-Collected: 1\n" + FormMail("b=2", "two@x");
  int n = 0;
  // Hands the message to a run in mode; gives the run and what a mail
  // program keeps afterwards (the filter's output, else the message).
  auto take = [&](const std::string& mode, const std::string& message) {
    const std::string where = base / ("source" + std::to_string(++n));
    Result r;
    if (mode == "maildir") {
      // (A unique name of its own, as every delivery gives.)
      Maildir(where);
      WriteBytes(where + "/new/" + std::to_string(n) + ".x", message);
      r = Into({"--maildir", where});
    } else if (mode == "mbox") {
      WriteBytes(where, "From a@example.org Sun Dec 20 06:00:00 2026\n" + message + "\n");
      r = Into({"--mbox", where});
    } else {
      r = Into(mode == "filter" ? std::vector<std::string>{"--filter"} : std::vector<std::string>{}, message);
    }
    return std::make_pair(r, mode == "filter" ? r.message : message);
  };
  const std::vector<std::string> modes = {"stdin", "filter", "maildir", "mbox"};
  for (const std::string& first : modes) {
    for (const std::string& second : modes) {
      SCOPED_TRACE(first + " then " + second);
      for (const auto& [name, bytes] : Collected()) ASSERT_EQ(::unlink((into + "/" + name).c_str()), 0);
      ::unlink((program / kMemoryFileName).c_str());
      const auto [one, kept] = take(first, mail);
      ASSERT_EQ(one.code, kExitOk) << one.err;
      ASSERT_EQ(Collected(), (Files{{"formpost", "a=1"}})) << one.err;
      const auto [two, passed] = take(second, kept);
      EXPECT_EQ(two.code, kExitOk) << two.err;
      EXPECT_EQ(Collected().size(), 1u) << two.err;
      // As a filter, the message goes on as it came: nothing was taken.
      if (second == "filter") {
        EXPECT_EQ(passed, kept);
      }
    }
    // A message that came with the header but was never collected is.
    const auto [r, kept] = take(first, forged);
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(Collected().count("formpos1"), 1u) << first << ": " << r.err;
  }
}

TEST_F(CollectTest, ARelativeAutoPathIsTakenFromTheProgramsFolderWhateverTheCurrentDirectory) {
  // Before (planted): taken from the current directory, `path=forms` worked
  // from one directory and failed (76) from every other.
  MakeDir(program / "forms");
  WriteBytes(program / "korrimo.ini", "[settings]\r\npath=forms\r\nfilter=form*\r\n");
  const std::string cwd = fs::CurrentDirectory();
  ASSERT_EQ(::chdir(base.path().c_str()), 0);
  Result r = Run({}, FormMail("a=1"));
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Contents(program / "forms"), (Files{{"formpost", "a=1"}}));
}

}  // namespace
}  // namespace korrimo::collect::test
