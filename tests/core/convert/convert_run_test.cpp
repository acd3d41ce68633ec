#include "convert/convert_run.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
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

std::string Rec(const std::string& decoded, int n, int second = 30) {
  char date[32];
  std::snprintf(date, sizeof date, "07/01/97 10:20:%02d", second);
  return FormatRecord(date, decoded, static_cast<std::int16_t>(n));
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
  void TearDown() override { fs::SetFaultHook(nullptr); }

  // A formpost file whose last change was at 10:20 and the given seconds.
  void Post(const std::string& name, const std::string& bytes, int second = 30) {
    WriteBytes(dir / name, bytes);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = PostTime(second);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
  }

  ConvertOutcome Run(ConvertOptions options = {}) {
    return ConvertRun(
        pm, ui, clock,
        [this](const std::string& t) {
          shownText = t;
          ++setTextCalls;
        },
        options);
  }
  std::string Digest() const { return ReadBytes(dir / kDigest); }

  test::TempDir dir;
  test::TempDir appDir;
  test::ScriptedPrompter ui;
  FixedClock clock;
  PostModule pm;
  std::string shownText;
  int setTextCalls = 0;
};

TEST_F(ConvertRunTest, OneFileGivesOneRecordTheSignatureAndTheShownDigest) {
  Post("formpost", "name=Ann&msg=Hi+there");
  pm.TextChanged = 1;

  EXPECT_EQ(Run(), ConvertOutcome::kShown);

  const std::string expected =
      "issued:  07/01/97 10:20:30\r\n"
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
  EXPECT_EQ(pm.CurrentFile, "noname");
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
            "issued:  07/01/97 10:20:30\r\nread-[]  replied-[]  archieved-[]  \r\n\r\n\r\n\r\n"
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
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"No formpost files in directory: " + dir.path()});
  EXPECT_EQ(ui.shown[0].style, msg::kOk);
  EXPECT_EQ(ui.shown[0].title, "");
  EXPECT_FALSE(Exists(dir / kDigest));
  EXPECT_EQ(setTextCalls, 0);
  EXPECT_EQ(pm.TextChanged, 1);
  EXPECT_EQ(pm.CurrentFile, "/docs/letter.txt");
  EXPECT_EQ(ReadBytes(dir / "other"), "x=1");
}

}  // namespace
}  // namespace korrimo
