// The collector as a mail filter: the message passed on byte for byte, with
// its header where something was taken; the exit codes a delivery agent
// acts on; the message kept in a file while it is read; the log.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "collect/collect.h"
#include "collect/collect_support.h"
#include "collect/log.h"
#include "collect/memory.h"
#include "core/platform/fault_hook.h"
#include "core/platform/paths.h"
#include "support/test_support.h"

namespace korrimo::collect::test {
namespace {

using korrimo::test::Exists;
using korrimo::test::ReadBytes;
using korrimo::test::TempDir;
using korrimo::test::WriteBytes;
using Files = std::map<std::string, std::string>;

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkdir(into.c_str(), 0755), 0); }
  std::vector<std::string> Args(std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"--filter", "--into", into};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  TempDir program;
  TempDir base;
  std::string into = base / "forms";
};

TEST_F(FilterTest, PassesEveryMessageOnByteForByteWithTheHeaderWhereFormpostsWereTaken) {
  const std::string lf = "From: a@example.org\nSubject: form\n\nname=Ann&city=Oslo\n";
  const std::string crlf = "From: a@example.org\r\nSubject: form\r\n\r\nname=Ann\r\n";
  const std::string mbox = "From a@example.org  Sun Dec 20 06:00:00 2026\n" + lf;
  struct Case {
    const char* what;
    std::string in, out;
    Files formposts;
  } cases[] = {
      {"LF", lf, "X-Korrimo-Collected: 1\n" + lf, {{"formpost", "name=Ann&city=Oslo"}}},
      {"CRLF", crlf, "X-Korrimo-Collected: 1\r\n" + crlf, {{"formpost", "name=Ann"}}},
      {"after a From_ line", mbox, "From a@example.org  Sun Dec 20 06:00:00 2026\nX-Korrimo-Collected: 1\n" + lf,
       {{"formpost", "name=Ann&city=Oslo"}}},
      {"two formposts", Fixture("two_formposts.eml"), "X-Korrimo-Collected: 2\n" + Fixture("two_formposts.eml"),
       {{"formpost", Fixture("two_formposts.1")}, {"formpos1", Fixture("two_formposts.2")}}},
      {"an ordinary letter", Fixture("letter.eml"), Fixture("letter.eml"), {}},
      {"no mail at all", std::string("\x01\x02\x00\x03", 4), std::string("\x01\x02\x00\x03", 4), {}},
      {"broken MIME", Fixture("broken_boundary.eml"), Fixture("broken_boundary.eml"), {}},
      {"empty", "", "", {}},
  };
  for (const Case& c : cases) {
    for (bool pipe : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (pipe ? " through a pipe" : " from a file"));
      // Each case as a new message: what a run took it remembers.
      for (const auto& [name, bytes] : Contents(into)) ::unlink((into + "/" + name).c_str());
      ::unlink((program / kMemoryFileName).c_str());
      const Result r = pipe ? CollectFromPipe(Args(), program.path(), c.in) : Collect(Args(), program.path(), c.in);
      EXPECT_EQ(r.code, kExitOk) << r.err;
      EXPECT_TRUE(r.message == c.out) << r.message.substr(0, 200);
      EXPECT_EQ(Contents(into), c.formposts) << r.err;
    }
  }
}

TEST_F(FilterTest, AMessageThatCannotBeTakenNowFailsWithNothingPassedOn) {
  // The auto-path is gone: 75 and nothing on standard output, so that the
  // delivery agent keeps the message it has.
  Result r = Collect({"--filter", "--into", base / "gone"}, program.path(), Fixture("body_8bit.eml"));
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_EQ(r.message, "");
  EXPECT_NE(r.err.find("<8bit-body@example.org>: not collected"), std::string::npos) << r.err;
  // No room for the copy of a message that comes through a pipe.
  r = CollectFromPipe(Args(), program.path(), Fixture("body_8bit.eml"), base / "no-tmp");
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_EQ(r.message, "");
  EXPECT_NE(r.err.find("cannot keep the message to read it"), std::string::npos) << r.err;
  EXPECT_TRUE(Contents(into).empty());
  // A reader that takes nothing: the formpost is written, the message is
  // not passed on, so it is delivered again later (once more collected).
  const int readOnly = ::open("/dev/null", O_RDONLY);
  r = CollectFromPipe(Args(), program.path(), Fixture("body_8bit.eml"), "/tmp", readOnly);
  ::close(readOnly);
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_NE(r.err.find("cannot pass the message on"), std::string::npos) << r.err;
  EXPECT_EQ(Contents(into), (Files{{"formpost", Fixture("body_8bit.1")}}));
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

TEST_F(FilterTest, TheLogKeepsEveryMessagesLineAndStaysSmall) {
  const std::string log = program / kLogFileName;
  // A log at its limit (1 MiB, as the manual page says) becomes the old one,
  // and the new line starts a new log.
  const std::string full(1048576 - 10, 'o');
  WriteBytes(log, full);
  Result r = Collect(Args(), program.path(), Fixture("letter.eml"));
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(ReadBytes(program / kOldLogFileName), full);
  const std::string line = ReadBytes(log);
  EXPECT_NE(line.find("korrimo-collect: standard input <letter@example.org>: no formpost\n"), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  // A Message-ID that would break the line (an encoded line feed) cannot
  // fake a line of the log.
  r = Collect(Args(), program.path(), "From: a@b\nMessage-ID: <x =?utf-8?q?a=0Ab?=@y>\nSubject: form\n\na=1\n");
  EXPECT_EQ(r.err, "korrimo-collect: standard input <x a?b@y>: formpost written into " + into + "\n");
  const std::string lines = ReadBytes(log);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
  // A log that cannot be written is said once and is no failure.
  ::unlink(log.c_str());
  ASSERT_EQ(::mkdir(log.c_str(), 0755), 0);
  r = Collect(Args(), program.path(), Fixture("body_8bit.eml"));
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_NE(r.err.find("note: cannot write the log " + log), std::string::npos) << r.err;
  EXPECT_EQ(Contents(into).size(), 2u);
}

TEST_F(FilterTest, AMemoryFileThatCannotBeReadFailsForLaterWithALineAndCollectsNothing) {
  const std::string md = base / "Maildir";
  for (const char* sub : {"", "/new", "/cur", "/tmp"}) ASSERT_EQ(::mkdir((md + sub).c_str(), 0700), 0);
  WriteBytes(md + "/new/1.x", Fixture("body_8bit.eml"));
  fs::SetFaultHook([](fs::SysOp op, const std::string& p) {
    return op == fs::SysOp::kOpen && fs::BaseName(p) == "korrimo-collect.seen" ? EACCES : 0;
  });
  const Result r = Collect({"--into", into, "--maildir", md}, program.path());
  fs::SetFaultHook(nullptr);
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_NE(r.err.find("korrimo-collect.seen"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("korrimo-collect.seen: Permission denied."), std::string::npos) << r.err;
  EXPECT_TRUE(Contents(into).empty());
  EXPECT_EQ(ReadBytes(md + "/new/1.x"), Fixture("body_8bit.eml"));
}

}  // namespace
}  // namespace korrimo::collect::test
