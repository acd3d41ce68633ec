// The collector's command in this process: where the formposts go, the
// sources of mail, what it remembers, its exit codes, and the faults of the
// disk under it.
#include "collect/collect.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <new>
#include <set>
#include <sstream>

#include "collect/collect_support.h"
#include "collect/delivery.h"
#include "collect/log.h"
#include "collect/memory.h"
#include "collect/keys.h"
#include "collect/names.h"
#include <sys/wait.h>
#include "core/platform/directories.h"
#include "core/platform/fault_hook.h"
#include "core/platform/paths.h"
#include "support/test_support.h"

namespace korrimo::collect::test {
namespace {

using korrimo::test::Exists;
using korrimo::test::MakeDir;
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
  fs::SetFaultHook([&](fs::SysOp op, const std::string& p) {
    return op == fs::SysOp::kOpen && fs::BaseName(p) == "korrimo.ini" ? EACCES : 0;
  });
  WriteBytes(program / "korrimo.ini", "[settings]\r\npath=" + into + "\r\n");
  Result r = Run({}, FormMail("a=1"));
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_NE(r.err.find("korrimo.ini: Permission denied."), std::string::npos) << r.err;
  fs::SetFaultHook(nullptr);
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

TEST_F(CollectTest, AMemoryWrittenByAnEarlierVersionKeepsItsMessagesCollected) {
  // Earlier versions remembered a message by its Message-ID, an mbox
  // message by the bytes after its From_ line, and a Maildir name with its
  // line breaks as blanks.  Each such message stays collected, and is
  // remembered by its content from then on.
  const std::string md = base / "Maildir", mbox = base / "Inbox";
  Maildir(md);
  const std::string byId = FormMail("id=1", "old@x"), byName = FormMail("name=1"), byBytes = FormMail("bytes=1");
  WriteBytes(md + "/cur/1.x:2,S", byId);
  WriteBytes(md + "/new/2.line\nfeed", byName);
  WriteBytes(md + "/new/3.x", FormMail("fresh=1", "fresh@x"));
  WriteBytes(mbox, "From a@example.org Sun Dec 20 06:00:00 2026\n" + byBytes + "\n" +
                       "From a@example.org Sun Dec 20 06:00:01 2026\n" + byId + "\n" +
                       "From a@example.org Sun Dec 20 06:00:02 2026\n" + FormMail("fresh=2") + "\n");
  WriteBytes(program / kMemoryFileName,
             "message-id old@x\nmaildir 2.line feed\n" + LegacyMboxKey(byBytes) + "\n");
  Result r = Into({"--maildir", md, "--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "fresh=1"}, {"formpos1", "fresh=2"}})) << r.err;
  const std::string memory = ReadBytes(program / kMemoryFileName);
  EXPECT_NE(memory.find(ContentKey(byId) + "\n"), std::string::npos) << memory;
  // Nothing more, whichever of the two holds them.
  r = Into({"--mbox", mbox, "--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Collected().size(), 2u);
}

TEST_F(CollectTest, AMessageHasOneKeyWhereverItIsKeptAndOtherContentAnotherUnderOneMessageId) {
  // Duplicates seen before: an mbox message whose Status or X-Mozilla-Status
  // header the mail client changed, a Maildir whose flag separator is ";",
  // a Maildir file name with a line feed (collected on every run), the same
  // message in a Maildir and an mbox.  And lost: a second message with the
  // same Message-ID but other content, skipped without a word.
  const std::string md = base / "Maildir", mbox = base / "Inbox";
  Maildir(md);
  const std::string a = FormMail("a=1", "same@x"), b = FormMail("b=2", "same@x");
  WriteBytes(md + "/new/1.x", a);
  WriteBytes(md + "/new/2.line\nfeed", FormMail("n=1"));
  WriteBytes(md + "/cur/3.y;2,S", FormMail("s=1"));
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected().size(), 3u) << r.err;
  // The client flags the messages and moves them; an mbox holds a copy of
  // the first with a Status header, CRLF line ends and a quoted From line
  // nowhere, and a second message under the same Message-ID.
  ASSERT_EQ(::rename((md + "/new/1.x").c_str(), (md + "/cur/1.x:2,RS").c_str()), 0);
  ASSERT_EQ(::rename((md + "/cur/3.y;2,S").c_str(), (md + "/cur/3.y;2,ST").c_str()), 0);
  std::string copy = a;
  copy.insert(copy.find("Content-Type"), "Status: RO\nX-Mozilla-Status: 0001\n");
  std::string crlf;
  for (char c : copy) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  WriteBytes(mbox, "From a@example.org Sun Dec 20 06:00:00 2026\r\n" + crlf + "\r\n" +
                       "From a@example.org Sun Dec 20 06:00:01 2026\n" + b + "\n");
  r = Into({"--maildir", md, "--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected().size(), 4u) << r.err;
  EXPECT_EQ(Collected()["formpos3"], "b=2");
  // The mail client rewrites the Status headers: nothing new.
  std::string mboxBytes = ReadBytes(mbox);
  mboxBytes.replace(mboxBytes.find("Status: RO"), 10, "Status: R ");
  WriteBytes(mbox, mboxBytes);
  r = Into({"--maildir", md, "--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Collected().size(), 4u);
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

// ---- mbox files shared with mail programs --------------------------------------

std::string FromLine() { return "From a@example.org Sun Dec 20 06:00:00 2026\n"; }

TEST_F(CollectTest, AnMboxIsSplitWhereItsContentLengthSaysAndAMessageIsTakenOnlyWhenComplete) {
  const std::string mbox = base / "Inbox";
  // A body line "From ..." after an empty line, unquoted: an mbox written
  // with Content-Length (mboxcl2) keeps it, and the form after it was lost
  // when the file was split there.
  const std::string body =
      "--b\nContent-Type: text/plain\n\nHello,\n\nFrom the team\n--b\n"
      "Content-Type: application/x-www-form-urlencoded\n\nid=m000001&name=x\n--b--\n";
  const std::string head = "From: a@example.org\nSubject: form\nMIME-Version: 1.0\n"
                           "Content-Type: multipart/mixed; boundary=\"b\"\n";
  auto withLength = [&](std::size_t n) { return head + "Content-Length: " + std::to_string(n) + "\n\n" + body; };
  const std::string second = FromLine() + FormMail("id=m000002&name=y") + "\n";
  WriteBytes(mbox, FromLine() + withLength(body.size()) + "\n" + second);
  Result r = Into({"--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "id=m000001&name=x"}, {"formpos1", "id=m000002&name=y"}}));
  // A Content-Length that does not fit (it ends within a line, or past the
  // file's end) is not trusted: the From_ lines part the messages.
  for (std::size_t wrong : {body.size() - 3, body.size() + 500}) {
    SCOPED_TRACE(wrong);
    ASSERT_EQ(::unlink((program / kMemoryFileName).c_str()), 0);
    for (const auto& [n, b] : Collected()) ASSERT_EQ(::unlink((into + "/" + n).c_str()), 0);
    WriteBytes(mbox, FromLine() + withLength(wrong) + "\n" + second);
    r = Into({"--mbox", mbox});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(Collected(), (Files{{"formpost", "id=m000002&name=y"}}));
  }
}

TEST_F(CollectTest, AContentLengthPastTheEndOfAnMboxLargerThanItsReadWindowIsNotTrusted) {
  // The mbox is read through a window of about a mebibyte: a length that
  // points past the file's end, with more mail after it than the window
  // holds, looks beyond what was read.  Before, that aborted the collector.
  const std::string mbox = base / "Inbox";
  std::string bytes = FromLine() + FormMail("id=m000001&name=x").insert(0, "Content-Length: 99999999\n") + "\n";
  const std::string note = FromLine() + FormMail(std::string(100000, 'x')) + "\n";
  while (bytes.size() < (3u << 20)) bytes += note;
  bytes += FromLine() + FormMail("id=m000002&name=y") + "\n";
  WriteBytes(mbox, bytes);
  Result r = Into({"--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "id=m000001&name=x"}, {"formpos1", "id=m000002&name=y"}}));
}

TEST_F(CollectTest, AHalfWrittenLastMessageIsLeftUntilItIsWholeAndThenCollectedOnce) {
  // Before: a last message cut at 4 of 6 points was collected torn
  // ("id=m000002&name") or as "no formpost", remembered, and never
  // collected whole.
  const std::string mbox = base / "Inbox";
  const std::string first = FromLine() + FormMail("id=m000001&name=x") + "\n";
  const std::string whole = FromLine() + FormMail("id=m000002&name=y", "two@x") + "\n";
  for (std::size_t cut : {std::size_t{10}, FromLine().size(), whole.find("Subject"), whole.find("\n\n") + 1,
                          whole.find("&name") + 5, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    WriteBytes(mbox, first + whole.substr(0, cut));
    Result r = Into({"--mbox", mbox});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.err.find("message 2"), std::string::npos) << r.err;
    WriteBytes(mbox, first + whole);
    r = Into({"--mbox", mbox});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(Collected(), (Files{{"formpost", "id=m000001&name=x"}, {"formpos1", "id=m000002&name=y"}}));
    ASSERT_EQ(::unlink((program / kMemoryFileName).c_str()), 0);
    for (const auto& [n, b] : Collected()) ASSERT_EQ(::unlink((into + "/" + n).c_str()), 0);
  }
}

TEST_F(CollectTest, AnMboxLockedByAMailProgramIsWaitedForAtMostTheLockTimeThenLeftForLater) {
  const std::string mbox = base / "Inbox";
  WriteBytes(mbox, FromLine() + FormMail("a=1") + "\n");
  const auto wait = std::chrono::milliseconds(300);
  // A delivery agent's dot-lock (its process still runs).
  const std::string holder = std::to_string(::getppid()) + "\n";
  WriteBytes(mbox + ".lock", holder);
  Result r = Collect({"--into", into, "--mbox", mbox}, program.path(), {}, wait);
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_NE(r.err.find(mbox + " stayed locked (" + mbox + ".lock)"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(mbox + ".lock"), holder);
  ASSERT_EQ(::unlink((mbox + ".lock").c_str()), 0);
  // Another process's fcntl lock (a delivery agent appending).
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = ::open(mbox.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    char c = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
    if (::write(fromChild[1], &c, 1) != 1 || ::read(toChild[0], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(fromChild[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  r = Collect({"--into", into, "--mbox", mbox}, program.path(), {}, wait);
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_NE(r.err.find("stayed locked"), std::string::npos) << r.err;
  EXPECT_TRUE(Collected().empty());
  EXPECT_FALSE(Exists(mbox + ".lock"));  // its own dot-lock given back
  ASSERT_EQ(::write(toChild[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
  r = Collect({"--into", into, "--mbox", mbox}, program.path(), {}, wait);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "a=1"}}));
}

// ---- what a run does with the memory and the lock ---------------------------------

TEST_F(CollectTest, AMessageThatCannotBeReadIsPassedOverAndTheRunFailsForLater) {
  // Before: one unreadable message (mode 000) in a Maildir stopped every
  // run at it: 0 of the other 19 collected in 3 runs.
  const std::string md = base / "Maildir";
  Maildir(md);
  for (int i = 0; i < 20; ++i) WriteBytes(md + "/new/" + std::to_string(100 + i) + ".x", FormMail("n=" + std::to_string(i)));
  const std::string locked = md + "/new/103.x";
  fs::SetFaultHook([&](fs::SysOp o, const std::string& p) { return o == fs::SysOp::kOpen && p == locked ? EACCES : 0; });
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_NE(r.err.find(locked + ": cannot be read, passed over: "), std::string::npos) << r.err;
  EXPECT_EQ(Collected().size(), 19u);
  fs::SetFaultHook(nullptr);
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
    fs::SetFaultHook([&](fs::SysOp o, const std::string& p) { return o == c.op && p == c.path ? c.errnum : 0; });
    Result r = Into({c.source == mbox ? "--mbox" : "--maildir", c.source});
    fs::SetFaultHook(nullptr);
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

TEST_F(CollectTest, AHandEditedMemoryWithoutItsLastLineFeedIsKeptWholeAndAppendedAfter) {
  // Before: a last line without its line feed made the collector loop for
  // ever; an append must not glue the next key onto it either.
  const std::string md = base / "Maildir";
  Maildir(md);
  WriteBytes(md + "/new/1.x", FormMail("n=1"));
  WriteBytes(md + "/new/2.x", FormMail("n=2"));
  Collect({"--into", into}, program.path(), {});
  WriteBytes(program / kMemoryFileName, "maildir 1.x");
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "n=2"}}));
  const std::string memory = ReadBytes(program / kMemoryFileName);
  EXPECT_EQ(memory.rfind("maildir 1.x\n", 0), 0u) << memory;
  EXPECT_NE(memory.find("\nmaildir 2.x\n"), std::string::npos) << memory;
  EXPECT_EQ(Into({"--maildir", md}).err, "");
  EXPECT_EQ(Collected().size(), 1u);
}

TEST_F(CollectTest, AMemoryEditedOnWindowsKeepsEveryKeyAndItsDeliveriesUnderWay) {
  // Before (planted): a memory with CR LF line ends forgot every key, and
  // everything was collected again.
  const std::string md = base / "Maildir";
  Maildir(md);
  WriteBytes(md + "/new/1.x", FormMail("n=1"));
  WriteBytes(md + "/new/2.x", FormMail("n=2"));
  ASSERT_EQ(Into({"--maildir", md}).code, kExitOk);
  const std::string memory = program / kMemoryFileName;
  std::string text = ReadBytes(memory);
  // A delivery under way, its line ended so too: its file is linked now.
  const std::string third = FormMail("n=3"), temp = into + "/" + kTempPrefix + "p4194305.1";
  WriteBytes(md + "/new/3.x", third);
  WriteBytes(temp, "n=3");
  text += "pending " + ContentKey(third) + "\t" + temp + "\n";
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  WriteBytes(memory, crlf);
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "korrimo-collect: completed the delivery an earlier run began: formpos2 written into " + into + "\n");
  EXPECT_EQ(Collected(), (Files{{"formpost", "n=1"}, {"formpos1", "n=2"}, {"formpos2", "n=3"}}));
  EXPECT_EQ(Into({"--maildir", md}).err, "");
}

TEST_F(CollectTest, ALastPendingLineCutShortIsNeverCompletedAndNeverMadeWhole) {
  // A kill tore the last pending line after the name of the message's first
  // formpost file (before, planted: the torn line was taken as the whole
  // delivery, the first formpost linked, the message remembered, and its
  // second formpost lost).
  const std::string md = base / "Maildir";
  Maildir(md);
  const std::string mail = Fixture("two_formposts.eml");
  WriteBytes(md + "/new/1.x", mail);
  const std::string temp = into + "/" + kTempPrefix + "p4194305.1";
  WriteBytes(temp, Fixture("two_formposts.1"));
  const std::string torn = "pending " + ContentKey(mail) + "\t" + temp;
  WriteBytes(program / kMemoryFileName, "maildir 0.x\n" + torn);
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.err.find("note: korrimo-collect.seen: its last line was cut short"), std::string::npos) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", Fixture("two_formposts.1")}, {"formpos1", Fixture("two_formposts.2")}}));
  // The torn line was cut off, not ended and kept as a line of its own.
  const std::string text = ReadBytes(program / kMemoryFileName);
  EXPECT_EQ(text.find(torn + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("maildir 0.x\npending ", 0), 0u) << text;
  EXPECT_EQ(Into({"--maildir", md}).err, "");
  EXPECT_EQ(Collected().size(), 2u);
}

TEST_F(CollectTest, DamagedMemoryLinesKeepWhatCanBeProvenAndAreSaidOnce) {
  // An mbox message is remembered by its content key alone.  A changed
  // byte in the first half of a key, one in the second half, a line feed
  // in the middle, and a line that is no key at all.
  const std::string mbox = base / "Inbox";
  std::string text, mail[3];
  for (int i = 0; i < 3; ++i) {
    mail[i] = FormMail("n=" + std::to_string(i));
    text += "From a@example.org Sun Dec 20 06:00:00 2026\n" + mail[i] + "\n";
  }
  WriteBytes(mbox, text);
  ASSERT_EQ(Into({"--mbox", mbox}).code, kExitOk);
  std::string memory = ReadBytes(program / kMemoryFileName);
  auto damage = [&](const std::string& key, std::size_t at, const std::string& with) {
    const std::size_t line = memory.find(key + "\n");
    ASSERT_NE(line, std::string::npos) << memory;
    memory.replace(line + 7 + at, 1, with);
  };
  damage(ContentKey(mail[0]), 10, "X");
  damage(ContentKey(mail[1]), 50, "\x01");
  damage(ContentKey(mail[2]), 20, "\n");
  memory += "pe\x7f" "ding nonsense\n";
  WriteBytes(program / kMemoryFileName, memory);
  Result r = Into({"--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_TRUE(Collected().size() == 3u) << r.err;
  EXPECT_NE(r.err.find("note: korrimo-collect.seen: damaged lines"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("are known by the part of their keys that can still be read"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot be read (kept, marked as damaged)"), std::string::npos) << r.err;
  // The file was written again with what could be read: nothing to say
  // the next time, and still nothing collected twice.
  r = Into({"--mbox", mbox});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Collected().size(), 3u);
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

TEST_F(CollectTest, AMemoryGrownByAppendsIsCompactedAndKeepsWhatItKnows) {
  // Before: the file was rewritten whole after every message (with a
  // million keys, 500 messages took 70 s instead of 2.9 s).  Now it grows by
  // appends, and a load that finds more dead lines than live ones rewrites
  // it with the live ones.
  const std::string md = base / "Maildir";
  Maildir(md);
  const std::string old = FormMail("old=1"), fresh = FormMail("new=1");
  WriteBytes(md + "/new/1.x", old);
  WriteBytes(md + "/new/2.x", fresh);
  Collect({"--into", into}, program.path(), {});
  std::string text;
  for (int i = 0; i < 6000; ++i) {
    const std::string key = "sha256 " + std::to_string(1000 + i) + std::string(60, '0');
    // Delivered on the second try: two pending lines, then the key.
    for (int attempt = 0; attempt < 2; ++attempt)
      text += "pending " + key + "\t" + into + "/.korrimo-collect.p1." + std::to_string(2 * i + attempt) + "\n";
    text += key + "\n";
  }
  const std::string oldKey = ContentKey(old);
  text += "pending " + oldKey + "\t" + into + "/gone\n" + oldKey + "\n";
  // An interrupted delivery whose files are gone stays pending.
  text += "pending sha256 " + std::string(64, 'a') + "\t" + into + "/.korrimo-collect.p1.gone\n";
  WriteBytes(program / kMemoryFileName, text);
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "new=1"}}));
  const std::string now = ReadBytes(program / kMemoryFileName);
  EXPECT_LT(now.size(), text.size() / 3);
  // The 6,001 keys and the pending line, then what this run appended: the
  // known message's name, and the new one's pending line, key and name.
  EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 6001 + 1 + 1 + 3) << now.substr(now.size() - 400);
  EXPECT_NE(now.find("sha256 1000" + std::string(28, '0') + "\n"), std::string::npos);  // kept by its first 128 bits
  EXPECT_NE(now.find("pending sha256 " + std::string(64, 'a')), std::string::npos);
  // What it knew it still knows.
  EXPECT_EQ(Into({"--maildir", md}).err, "");
  EXPECT_EQ(Collected().size(), 1u);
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

TEST_F(CollectTest, AFormpostIsLinkedAfterItsPendingLineIsDurableAndRecordedAfterTheFolderSync) {
  // The order of the system calls that makes a delivery exactly once, in
  // every mode.  (Planted before: no folder sync after the link; exit 0 then
  // told the mail server, or procmail, the message was safe while a power
  // cut could lose it.)
  const std::string md = base / "Maildir";
  Maildir(md);
  WriteBytes(md + "/new/1.x", FormMail("n=1"));
  WriteBytes(md + "/new/2.x", FormMail("n=2"));
  const std::string memory = program / kMemoryFileName;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> calls;
  } cases[] = {
      {"a Maildir", {"--maildir", md}, "",
       {"sync file", "sync file", "sync folder", "sync memory", "link formpost", "link formpos1", "sync folder",
        "sync memory"}},
      {"standard input", {}, FormMail("n=3"),
       {"sync file", "sync folder", "sync memory", "link formpos2", "sync folder", "sync memory"}},
      {"a filter", {"--filter"}, FormMail("n=4"),
       {"sync file", "sync folder", "sync memory", "link formpos3", "sync folder", "sync memory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> calls;
    fs::SetFaultHook([&](fs::SysOp o, const std::string& p) {
      if (o == fs::SysOp::kLink) calls.push_back("link " + fs::BaseName(p));
      if (o == fs::SysOp::kSync && p == into) calls.push_back("sync folder");
      if (o == fs::SysOp::kSync && p == memory) calls.push_back("sync memory");
      if (o == fs::SysOp::kSync && fs::DirName(p) == into) calls.push_back("sync file");
      return 0;
    });
    Result r = Into(c.args, c.input);
    fs::SetFaultHook(nullptr);
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(calls, c.calls);
  }
  const std::string text = ReadBytes(memory);
  EXPECT_EQ(text.rfind("pending sha256 ", 0), 0u) << text;
}

TEST_F(CollectTest, ADeliveryOnStandardInputStartsAtTheFirstFreeNameTheListingShows) {
  // Before: each delivery tried link() on every taken name from the first:
  // with 1,000 formposts waiting, 1,011 link calls.
  for (unsigned n = 0; n < 1000; ++n) WriteBytes(into + "/" + FormpostName(n), "old");
  ASSERT_EQ(::unlink((into + "/" + FormpostName(500)).c_str()), 0);
  int links = 0;
  fs::SetFaultHook([&](fs::SysOp o, const std::string&) { return o == fs::SysOp::kLink ? (++links, 0) : 0; });
  Result r = Into({}, Fixture("two_formposts.eml"));
  fs::SetFaultHook(nullptr);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(links, 2);
  EXPECT_EQ(ReadBytes(into + "/" + FormpostName(500)), Fixture("two_formposts.1"));
  EXPECT_EQ(ReadBytes(into + "/" + FormpostName(1000)), Fixture("two_formposts.2"));
}

TEST(CollectKill, AnMboxCollectorEndedLateCollectsEachMessageOnceWhenRunAgain) {
  // Before (planted): an mbox's memory saved only at the end; a collector
  // killed late in a 3,000-message mbox wrote all 3,000 again.  Here 600
  // messages, the collector ending at once at its 500th link.
  char tmpl[] = "/dev/shm/korrimo-collect-kill-XXXXXX";
  TempDir fallback;
  const std::string root = ::mkdtemp(tmpl) ? std::string(tmpl) : fallback.path();
  struct Cleanup {
    std::string dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{root};
  const std::string program = root + "/program", into = root + "/forms", mbox = root + "/Inbox";
  MakeDir(program);
  MakeDir(into);
  std::string bytes;
  for (int i = 0; i < 600; ++i) bytes += FromLine() + FormMail("id=" + std::to_string(i)) + "\n";
  WriteBytes(mbox, bytes);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int links = 0;
    fs::SetFaultHook([&](fs::SysOp o, const std::string&) {
      if (o == fs::SysOp::kLink && ++links == 500) _exit(9);
      return 0;
    });
    Collect({"--into", into, "--mbox", mbox}, program);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9);
  Result r = Collect({"--into", into, "--mbox", mbox}, program);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  std::map<std::string, int> seen;
  for (const auto& [name, b] : Contents(into)) {
    EXPECT_EQ(name.rfind(kTempPrefix, 0), std::string::npos) << name;
    ++seen[b];
  }
  EXPECT_EQ(seen.size(), 600u);
  for (const auto& [b, n] : seen) EXPECT_EQ(n, 1) << b;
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

TEST_F(CollectTest, MemoryRunningOutWhileABatchIsWrittenOnSeveralThreadsKeepsWhatWasWholeAndLosesNothing) {
  // A batch this large is written on a crew of threads; an allocation that
  // fails on one of them ends the run for later like a failed write, with
  // the messages before it delivered and no temporary file left behind.
  const std::string md = base / "Maildir";
  Maildir(md);
  const int kMessages = 12;
  for (int i = 0; i < kMessages; ++i)
    WriteBytes(md + "/new/" + std::to_string(100 + i) + ".x", FormMail("n=" + std::to_string(i)));
  int opens = 0;
  fs::SetFaultHook([&](fs::SysOp o, const std::string& p) {
    if (o == fs::SysOp::kOpen && fs::DirName(p) == into && fs::BaseName(p).rfind(kTempPrefix, 0) == 0 && ++opens == 5)
      throw std::bad_alloc();
    return 0;
  });
  Result r = Into({"--maildir", md});
  fs::SetFaultHook(nullptr);
  EXPECT_EQ(r.code, kExitTempFail) << r.err;
  // The messages before the one that failed, in their order, and nothing
  // else (no temporary name either).
  auto firstOnes = [](std::size_t n) {
    Files f;
    for (std::size_t i = 0; i < n; ++i) f[i == 0 ? "formpost" : "formpos" + std::to_string(i)] = "n=" + std::to_string(i);
    return f;
  };
  const Files first = Collected();
  EXPECT_LT(first.size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(first, firstOnes(first.size()));
  r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  std::set<std::string> forms;
  for (const auto& [name, bytes] : Collected()) forms.insert(bytes);
  EXPECT_EQ(Collected().size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(forms.size(), static_cast<std::size_t>(kMessages));
}

TEST_F(CollectTest, AMemoryOnAFullDiskWritesNoFormpostTwice) {
  // Before: every run wrote one more copy of the first message's formpost
  // and failed with 75 (with a five-minute timer, 288 duplicates a day).
  const std::string md = base / "Maildir";
  Maildir(md);
  WriteBytes(md + "/new/1.x", FormMail("n=1"));
  WriteBytes(md + "/new/2.x", FormMail("n=2"));
  const std::string memory = program / kMemoryFileName;
  // The pending line cannot be written, or the key after the link; or half
  // of the key's line is written and cannot be cut off again.
  struct Case {
    int failAt;
    bool halfLine;
  };
  for (const Case c : {Case{1, false}, Case{2, false}, Case{2, true}}) {
    const int failAt = c.failAt;
    SCOPED_TRACE(std::to_string(failAt) + (c.halfLine ? ", half a line written" : ""));
    int writes = 0;
    bool cutFailed = false;
    fs::SetFaultHook([&](fs::SysOp o, const std::string& p) {
      if (p != memory) return 0;
      if (o == fs::SysOp::kTruncate && c.halfLine && writes == failAt && !cutFailed) return (cutFailed = true), EIO;
      if (o != fs::SysOp::kWrite || ++writes < failAt) return 0;
      if (c.halfLine && writes == failAt) {
        const int fd = ::open(memory.c_str(), O_WRONLY | O_APPEND);
        EXPECT_EQ(::write(fd, "sha256 0123", 11), 11);
        ::close(fd);
      }
      return ENOSPC;
    });
    for (int run = 0; run < 3; ++run) {
      Result r = Into({"--maildir", md});
      EXPECT_EQ(r.code, kExitTempFail);
      EXPECT_NE(r.err.find("korrimo-collect.seen: No space left on device."), std::string::npos) << r.err;
    }
    // Linked formposts stay with their temporary names, so that the next
    // run can tell that they are in place.
    std::size_t formposts = 0;
    for (const auto& [name, bytes] : Collected()) formposts += name.rfind(kTempPrefix, 0) != 0;
    EXPECT_EQ(formposts, failAt == 1 ? 0u : 2u);
    fs::SetFaultHook(nullptr);
    Result r = Into({"--maildir", md});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(Collected(), (Files{{"formpost", "n=1"}, {"formpos1", "n=2"}}));
    EXPECT_EQ(Into({"--maildir", md}).code, kExitOk);
    EXPECT_EQ(Collected().size(), 2u);
    for (const auto& [name, bytes] : Contents(into)) ASSERT_EQ(name.rfind(kTempPrefix, 0), std::string::npos) << name;
    // No key was glued to the half line before it.
    const std::string text = ReadBytes(memory);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(line.find("sha256 ") == line.rfind("sha256 ") && line != "sha256 0123") << text;
    ASSERT_EQ(::unlink(memory.c_str()), 0);
    for (const auto& [name, bytes] : Contents(into)) ASSERT_EQ(::unlink((into + "/" + name).c_str()), 0);
  }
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
  // A killed Maildir collector's file of a delivery under way: only a
  // collector that holds the memory may tell, from its pending lines,
  // whether it is still needed.
  const std::string recorded = into + "/" + kTempPrefix + "p4194305.1";
  WriteBytes(stale, "a=half");
  WriteBytes(live, "a=being-written");
  WriteBytes(recorded, "a=pending");
  EXPECT_EQ(Into({}, FormMail("a=1")).code, kExitOk);
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(live));
  EXPECT_FALSE(Exists(recorded));
}

TEST(FullDisk, AFullDiskOrOneWithoutRoomForTheDigestFailsForLaterAndTheRetryCollects) {
  TempDir base;
  const std::string disk = base / "disk";
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; not tested here";
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); not tested here";
  struct Unmount {
    std::string d;
    ~Unmount() { ::umount2(d.c_str(), MNT_DETACH); }
  } unmount{disk};
  auto fill = [&](std::uint64_t leave) {
    struct statvfs v {};
    ASSERT_EQ(::statvfs(disk.c_str(), &v), 0);
    const std::uint64_t free = static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
    FILE* f = std::fopen((disk + "/filler").c_str(), "w");
    ASSERT_NE(f, nullptr);
    const std::string block(4096, 'f');
    for (std::uint64_t n = 0; n + leave < free; n += block.size())
      if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) break;
    std::fclose(f);
  };
  const std::string big(64 << 10, 'x');
  const std::string mail = FormMail("a=" + big);
  TempDir program;
  // No room at all; then room for the formpost but not for its record in
  // the digest that the convert run writes before it deletes the file
  // (before, the collector filled a small disk to the last byte and every
  // convert run then failed with 61).
  for (std::uint64_t leave : {std::uint64_t{0}, DigestRoom(big.size())}) {
    SCOPED_TRACE(leave);
    fill(leave);
    Result r = Collect({"--into", disk}, program.path(), mail);
    EXPECT_EQ(r.code, kExitTempFail);
    EXPECT_NE(r.err.find("free for the digest: Disk full."), std::string::npos) << r.err;
    Files left = Contents(disk);
    left.erase("filler");
    EXPECT_TRUE(left.empty());
    ASSERT_EQ(::unlink((disk + "/filler").c_str()), 0);
  }
  Result r = Collect({"--into", disk}, program.path(), mail);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Contents(disk), (Files{{"formpost", "a=" + big}}));
}

}  // namespace
}  // namespace korrimo::collect::test
