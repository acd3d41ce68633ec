#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/file_list.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

using test::TempDir;

std::vector<std::string> Lines(std::string_view text) {
  fs::LineCursor c(text);
  std::vector<std::string> out;
  std::string_view line;
  while (c.Next(line)) out.emplace_back(line);
  return out;
}

TEST(LineCursor, SplitsAtEveryKindOfLineEnd) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then a lone CR: two line ends
      {"x\r\r\ny", {"x", "", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.text), c.lines) << testing::PrintToString(c.text);
}

TEST(LineCursor, ReportsTheLineEndOfEachLine) {
  fs::LineCursor c("a\r\nb\nc");
  std::string_view line;
  ASSERT_TRUE(c.Next(line));
  EXPECT_EQ(c.LastLineEnd(), "\r\n");
  ASSERT_TRUE(c.Next(line));
  EXPECT_EQ(c.LastLineEnd(), "\n");
  ASSERT_TRUE(c.Next(line));
  EXPECT_EQ(c.LastLineEnd(), "");
  EXPECT_FALSE(c.Next(line));
}

TEST(Errors, OperatingSystemErrorsMapToClassicCodes) {
  EXPECT_EQ(CodeFromErrno(ENOENT), 53);
  EXPECT_EQ(CodeFromErrno(ENOTDIR), 76);
  EXPECT_EQ(CodeFromErrno(EACCES), 70);
  EXPECT_EQ(CodeFromErrno(EACCES, FileOp::kCreate), 75);
  EXPECT_EQ(CodeFromErrno(EROFS), 75);
  EXPECT_EQ(CodeFromErrno(ENOSPC), 61);
  EXPECT_EQ(CodeFromErrno(EIO), 57);
  EXPECT_EQ(CodeFromErrno(EMFILE), 67);
  EXPECT_EQ(CodeFromErrno(ENAMETOOLONG), 52);
  EXPECT_EQ(CodeFromErrno(EEXIST), 58);
  EXPECT_EQ(CodeFromErrno(ENODEV), 68);
  EXPECT_EQ(CodeFromErrno(EXDEV), 74);   // rename with different drive
  EXPECT_EQ(CodeFromErrno(ENOMEM), 7);   // out of memory
  EXPECT_EQ(CodeFromErrno(ELOOP), 75);   // a link where none is followed
  EXPECT_EQ(CodeFromErrno(ENOMSG), err::kOsErrorBase + ENOMSG);
}

TEST(Files, ARenameAcrossFileSystemsFailsWithCode74) {
  TempDir dir;
  struct stat shm {}, tmp {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "/dev/shm is not a file system of its own here; not tested here";
  char name[] = "/dev/shm/korrimo-rename-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  try {
    fs::RenameFile(name, dir / "moved");
    ADD_FAILURE() << "renamed across file systems";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 74);
  }
  ::unlink(name);
}

TEST(Files, ReadingAMissingFileFailsWithFileNotFound) {
  TempDir dir;
  try {
    fs::ReadFile(dir / "nothing");
    FAIL() << "no failure";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 53);
  }
  EXPECT_FALSE(fs::FileExists(dir / "nothing"));
  EXPECT_FALSE(fs::FileExists(dir.path()));  // a directory is not a file
}

TEST(Files, OutputFileTruncatesAppendsAndWritesLines) {
  TempDir dir;
  std::string f = dir / "out.txt";
  {
    fs::OutputFile out(f, fs::OutputFile::Mode::kAppend);
    EXPECT_TRUE(out.Created());
    out.WriteLine("one");
    out.Close();
  }
  {
    fs::OutputFile out(f, fs::OutputFile::Mode::kAppend);
    EXPECT_FALSE(out.Created());
    out.Write(std::string(100000, 'x'));  // larger than the buffer
    out.Sync();
    out.Close();
  }
  EXPECT_EQ(test::ReadBytes(f), "one\r\n" + std::string(100000, 'x'));
  {
    fs::OutputFile out(f, fs::OutputFile::Mode::kTruncate);
    out.WriteLine("");
    out.Close();
  }
  EXPECT_EQ(test::ReadBytes(f), "\r\n");
}

TEST(Files, ReplaceFileLeavesTheOldFileWholeWhenAStepFails) {
  TempDir dir;
  std::string target = dir / "a.ini", temp = dir / "tmp";
  test::WriteBytes(target, "old\r\n");
  for (fs::SysOp op : {fs::SysOp::kWrite, fs::SysOp::kSync, fs::SysOp::kRename}) {
    fs::SetFaultHook([op](fs::SysOp o, const std::string&) { return o == op ? ENOSPC : 0; });
    try {
      fs::ReplaceFile(target, "new\r\n", temp);
      ADD_FAILURE() << "no failure for op " << static_cast<int>(op);
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), 61);
    }
    fs::SetFaultHook(nullptr);
    EXPECT_EQ(test::ReadBytes(target), "old\r\n");
    EXPECT_FALSE(test::Exists(temp));
  }
  fs::ReplaceFile(target, "new\r\n", temp);
  EXPECT_EQ(test::ReadBytes(target), "new\r\n");
  EXPECT_FALSE(test::Exists(temp));
}

TEST(FileList, MatchesPatternsCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"form*", "formpost", true}, {"form*", "formpos1", true}, {"form*", "Formpost", false},
      {"form*", "form", true},     {"*.pos", "a.pos", true},    {"*.pos", "a.pos.bak", false},
      {"?", "a", true},            {"?", "", false},            {"?", "ab", false},
      {"a*b*c", "aXbYc", true},    {"a*b*c", "aXbY", false},    {"", "anything", true},
      {"*", "", true},             {"**", "x", true},           {"[", "[", true},
      {"\\", "\\", true},          {"*.*", "noext", false},     {"f?rm*", "form1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchPattern(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(FileList, ListsMatchingRegularFilesSortedByBytes) {
  TempDir dir;
  for (const char* n : {"formpost", "formpos2", "formpos1", "Formpos3", "other"}) test::WriteBytes(dir / n, "x");
  ASSERT_EQ(::mkdir((dir / "formdir").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("formpost", (dir / "formlink").c_str()), 0);
  FileList list;
  list.Path = dir.path();
  list.Pattern = "form*";
  list.Refresh();
  ASSERT_EQ(list.ListCount(), 3);
  EXPECT_EQ(list.List(0), "formpos1");
  EXPECT_EQ(list.List(1), "formpos2");
  EXPECT_EQ(list.List(2), "formpost");
  list.Pattern = "";
  list.Refresh();
  EXPECT_EQ(list.ListCount(), 5);
  EXPECT_EQ(list.List(0), "Formpos3");  // byte order: capitals first
}

TEST(FileList, AMissingDirectoryFailsWithFileNotFound) {
  TempDir dir;
  FileList list;
  list.Path = dir / "gone";
  try {
    list.Refresh();
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 53);
  }
}

TEST(Clock, DigestNamesFromTheDate) {
  FixedClock c;
  struct Case {
    int y, m, d;
    const char* name;
  } cases[] = {{1996, 12, 12, "12_12_96.txt"}, {2001, 3, 5, "5_3_01.txt"}, {1997, 7, 1, "1_7_97.txt"},
               {2009, 12, 31, "31_12_09.txt"}, {2000, 1, 1, "1_1_00.txt"}};
  for (const auto& k : cases) {
    c.SetDate(k.y, k.m, k.d);
    EXPECT_EQ(DigestFileName(c.Now()), k.name);
    EXPECT_TRUE(LooksLikeDigestName(k.name));
  }
  for (const char* n : {"formpost", "12_12_96.txt.bak", "1_2_3.txt", "a_1_96.txt", "123_1_96.txt", "1_1_96.TXT"})
    EXPECT_FALSE(LooksLikeDigestName(n)) << n;
}

}  // namespace
}  // namespace korrimo

namespace korrimo {
namespace {

TEST(Files, FileDateTimeIsTheShortDateABlankAndTheTimeWithSeconds) {
  test::TempDir dir;
  std::string f = dir / "formpost";
  test::WriteBytes(f, "x");
  setenv("TZ", "UTC", 1);
  tzset();
  std::tm tm {};
  tm.tm_year = 96, tm.tm_mon = 11, tm.tm_mday = 24, tm.tm_hour = 3, tm.tm_min = 4, tm.tm_sec = 5;
  struct timespec times[2] = {{0, UTIME_OMIT}, {timegm(&tm), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  // Under the C locale: month/day/year, then hours:minutes:seconds.
  EXPECT_EQ(fs::FileDateTimeText(f), "12/24/96 03:04:05");
}

}  // namespace
}  // namespace korrimo
