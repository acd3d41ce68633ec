// The collector's command in this process: where the formposts go, the
// sources of mail, what it remembers, its exit codes, and the faults of the
// disk under it.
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
#include "collect/delivery.h"
#include "collect/log.h"
#include "collect/memory.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace korrimo::collect::test {
namespace {

using korrimo::test::Exists;
using korrimo::test::ReadBytes;
using korrimo::test::TempDir;
using korrimo::test::WriteBytes;
using Files = std::map<std::string, std::string>;

std::string FormMail(const std::string& form, const std::string& id = {}) {
  std::string m = "From: a@example.org\nSubject: form\n";
  if (!id.empty()) m += "Message-ID: <" + id + ">\n";
  return m + "Content-Type: text/plain\n\n" + form + "\n";
}

class CollectTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkdir(into.c_str(), 0755), 0); }
  void TearDown() override { fs::SetFaultHook(nullptr); }

  Result Run(std::vector<std::string> args, const std::string& input = {}) {
    return Collect(args, program.path(), input);
  }
  Result Into(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {"--into", into});
    return Run(args, input);
  }
  Files Collected() {
    Files f = Contents(into);
    return f;
  }
  void Maildir(const std::string& dir) {
    for (const char* sub : {"", "/new", "/cur", "/tmp"}) ASSERT_EQ(::mkdir((dir + sub).c_str(), 0700), 0);
  }

  TempDir program;  // the folder the collector's executable is taken to lie in
  TempDir base;
  std::string into = base / "inbox";
};

TEST_F(CollectTest, AMessageOnTheInputBecomesTheFirstFreeFormpostNameAndNothingIsReplaced) {
  WriteBytes(into + "/formpost", "old=1");
  WriteBytes(into + "/formpos2", "old=3");
  Result r = Into({}, Fixture("two_formposts.eml"));
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "old=1"},
                                {"formpos1", Fixture("two_formposts.1")},
                                {"formpos2", "old=3"},
                                {"formpos3", Fixture("two_formposts.2")}}));
  // One line on standard error saying which message went where, and the
  // same in the log beside the settings file, after the time and process.
  const std::string line = "korrimo-collect: standard input <two-forms@example.org>: formpos1, formpos3 written into " + into + "\n";
  EXPECT_EQ(r.err, line);
  const std::string log = ReadBytes(program / kLogFileName);
  EXPECT_TRUE(log.size() > line.size() && log.compare(log.size() - line.size(), line.size(), line) == 0) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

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
  fs::SetFaultHook([&](fs::SysOp op, const std::string& p) {
    return op == fs::SysOp::kOpen && fs::BaseName(p) == "korrimo.ini" ? EACCES : 0;
  });
  WriteBytes(program / "korrimo.ini", "[settings]\r\npath=" + into + "\r\n");
  Result r = Run({}, FormMail("a=1"));
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_NE(r.err.find("korrimo.ini (pull@err=70)"), std::string::npos) << r.err;
  fs::SetFaultHook(nullptr);
  WriteBytes(program / "korrimo.ini", "[settings]\r\nfilter=form*\r\n");
  r = Run({}, FormMail("a=1"));
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_NE(r.err.find("no auto-path"), std::string::npos) << r.err;
  r = Run({"--into", base / "gone"}, FormMail("a=1"));
  EXPECT_EQ(r.code, kExitTempFail);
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
            "  75  the settings could not be read or a formpost could not be written;\n"
            "      the delivering program keeps the message and tries again later\n"
            "  N   --filter --unchanged-exit N: nothing was taken, nothing written\n");
  EXPECT_EQ(Run({"--bogus"}).code, kExitUsage);
  EXPECT_EQ(Run({"--maildir"}).code, kExitUsage);
  EXPECT_EQ(Run({"--into="}).code, kExitUsage);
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

TEST_F(CollectTest, AnMboxIsCollectedOnceByMessageIdOrByTheMessagesDigest) {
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
  const std::string memory = ReadBytes(program / kMemoryFileName);
  EXPECT_NE(memory.find("message-id one@x\n"), std::string::npos) << memory;
  EXPECT_NE(memory.find("mbox-sha256 "), std::string::npos) << memory;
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
                             " message 4: not a mail message; no formpost\n",
                             " message 6: not a mail message; no formpost\n"})
    EXPECT_NE(r.err.find(mbox + broken), std::string::npos) << broken << r.err;
  EXPECT_NE(r.err.find(mbox + " message 5: formpos2 written"), std::string::npos) << r.err;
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
  // Once the last one is there, it alone is collected: the one before keeps
  // its digest.
  WriteBytes(mbox, bytes + FormMail("g=7"));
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

// ---- faults ------------------------------------------------------------------

TEST_F(CollectTest, AnUnwritableOrFullAutoPathFailsForLaterAndLeavesNothingBehind) {
  for (const auto& [op, errnum] : {std::pair{fs::SysOp::kOpen, EACCES}, std::pair{fs::SysOp::kWrite, ENOSPC},
                                   std::pair{fs::SysOp::kSync, EIO}, std::pair{fs::SysOp::kLink, ENOSPC}}) {
    SCOPED_TRACE(std::strerror(errnum));
    fs::SetFaultHook([&, op = op, errnum = errnum](fs::SysOp o, const std::string& p) {
      return o == op && fs::DirName(p) == into ? errnum : 0;
    });
    Result r = Into({}, Fixture("attachment_base64.eml"));
    EXPECT_EQ(r.code, kExitTempFail);
    EXPECT_NE(r.err.find("not collected"), std::string::npos) << r.err;
    EXPECT_TRUE(Collected().empty());  // no temporary file either
    fs::SetFaultHook(nullptr);
  }
}

TEST_F(CollectTest, AFailureInAMaildirRemembersWhatWasDoneAndCollectsTheRestLater) {
  const std::string md = base / "Maildir";
  Maildir(md);
  for (int i = 0; i < 4; ++i) WriteBytes(md + "/new/17000000" + std::to_string(i) + ".x", FormMail("n=" + std::to_string(i)));
  int writes = 0;
  fs::SetFaultHook([&](fs::SysOp o, const std::string& p) {
    return o == fs::SysOp::kWrite && fs::DirName(p) == into && ++writes == 3 ? ENOSPC : 0;
  });
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_EQ(Collected(), (Files{{"formpost", "n=0"}, {"formpos1", "n=1"}}));
  fs::SetFaultHook(nullptr);
  r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "n=0"}, {"formpos1", "n=1"}, {"formpos2", "n=2"}, {"formpos3", "n=3"}}));
}

TEST_F(CollectTest, AMemoryThatCannotBeWrittenCollectsAgainRatherThanNever) {
  const std::string md = base / "Maildir";
  Maildir(md);
  WriteBytes(md + "/new/1.x", FormMail("n=1"));
  fs::SetFaultHook([&](fs::SysOp o, const std::string& p) {
    return o == fs::SysOp::kOpen && fs::BaseName(p) == kMemoryTempName ? ENOSPC : 0;
  });
  EXPECT_EQ(Into({"--maildir", md}).code, kExitTempFail);
  fs::SetFaultHook(nullptr);
  EXPECT_EQ(Into({"--maildir", md}).code, kExitOk);
  EXPECT_EQ(Collected(), (Files{{"formpost", "n=1"}, {"formpos1", "n=1"}}));
  EXPECT_EQ(Into({"--maildir", md}).code, kExitOk);
  EXPECT_EQ(Collected().size(), 2u);
}

TEST_F(CollectTest, ANameTakenBetweenCheckAndLinkIsLeftAloneAndTheNextOneTaken) {
  // Another program creates each name just before the collector links to it
  // (the first two times).
  int planted = 0;
  fs::SetFaultHook([&](fs::SysOp o, const std::string& p) {
    if (o == fs::SysOp::kLink && planted < 2) {
      WriteBytes(p, "theirs=" + std::to_string(planted++));
    }
    return 0;
  });
  Result r = Into({}, Fixture("attachment_base64.eml"));
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "theirs=0"},
                                {"formpos1", "theirs=1"},
                                {"formpos2", Fixture("attachment_base64.1")}}));
}

TEST_F(CollectTest, TemporaryFilesOfKilledCollectorsAreCleanedUp) {
  // A process id that no process has: beyond the kernel's limit.
  const std::string stale = into + "/" + kTempPrefix + "4194305.1";
  const std::string live = into + "/" + kTempPrefix + std::to_string(::getppid()) + ".1";
  WriteBytes(stale, "a=half");
  WriteBytes(live, "a=being-written");
  EXPECT_EQ(Into({}, FormMail("a=1")).code, kExitOk);
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(live));
  // A memory rewrite that a kill cut short leaves its temporary file; the
  // next collector writes the memory all the same.
  const std::string md = base / "Maildir";
  Maildir(md);
  WriteBytes(md + "/new/1.x", FormMail("n=1"));
  WriteBytes(program / kMemoryTempName, "maildir half");
  EXPECT_EQ(Into({"--maildir", md}).code, kExitOk);
  EXPECT_EQ(ReadBytes(program / kMemoryFileName), "maildir 1.x\n");
  EXPECT_FALSE(Exists(program / kMemoryTempName));
}

TEST(FullDisk, AReallyFullDiskFailsForLaterAndTheRetryCollects) {
  TempDir base;
  const std::string disk = base / "disk";
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; not tested here";
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=128k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); not tested here";
  struct Unmount {
    std::string d;
    ~Unmount() { ::umount2(d.c_str(), MNT_DETACH); }
  } unmount{disk};
  // Fill the disk to the last few bytes.
  {
    const std::string block(4096, 'f');
    FILE* f = std::fopen((disk + "/filler").c_str(), "w");
    ASSERT_NE(f, nullptr);
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
  }
  const std::string big(64 << 10, 'x');
  const std::string mail = FormMail("a=" + big);
  TempDir program;
  Result r = Collect({"--into", disk}, program.path(), mail);
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_NE(r.err.find("disk full (61)"), std::string::npos) << r.err;
  Files left = Contents(disk);
  left.erase("filler");
  EXPECT_TRUE(left.empty());
  ASSERT_EQ(::unlink((disk + "/filler").c_str()), 0);
  r = Collect({"--into", disk}, program.path(), mail);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Contents(disk), (Files{{"formpost", "a=" + big}}));
}

}  // namespace
}  // namespace korrimo::collect::test
