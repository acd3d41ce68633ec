// The message a delivery agent hands on, kept where it can be read twice:
// passed on byte for byte as a mail filter, from a file or through a pipe,
// with its header where something was taken, and nothing passed on when it
// cannot be kept or taken now.
#include "collect/spool.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "collect/collect_support.h"
#include "collect/memory.h"
#include "support/test_support.h"

namespace korrimo::collect::test {
namespace {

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

}  // namespace
}  // namespace korrimo::collect::test
