// The file services: reading, writing and replacing files through every
// step's failure, making folders, file dates, and deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_dates.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"
#include "core/platform/paths.h"
#include "support/fault_hook_guard.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

using test::TempDir;

TEST(Files, TheApplicationDirectoryHoldsTheRunningProgram) {
  const std::string dir = fs::ApplicationDirectory();
  EXPECT_TRUE(fs::IsAbsolutePath(dir));
  EXPECT_TRUE(fs::DirectoryExists(dir));
  EXPECT_FALSE(fs::IsPathSeparator(dir.back()) && dir.size() > fs::RootLength(dir));
#ifdef _WIN32
  EXPECT_TRUE(fs::FileExists(fs::JoinPath(dir, "core_tests.exe")));
#else
  EXPECT_TRUE(fs::FileExists(fs::JoinPath(dir, "core_tests")));
#endif
}

TEST(Files, ARenameAcrossFileSystemsFailsWithCode74) {
  KORRIMO_POSIX_ONLY("a second file system in /dev/shm");
#ifndef _WIN32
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
#endif
}

TEST(Files, AForkedChildDrawsNamesOfItsOwn) {
  KORRIMO_POSIX_ONLY("fork()");
#ifndef _WIN32
  // Before: the child went on with the parent's pool of random bytes, so two
  // instances forked from one process made the same temporary names.
  fs::UnpredictableName("x");  // the pool is drawn
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string name = fs::UnpredictableName("");
    _exit(::write(pipeFds[1], name.data(), name.size()) == static_cast<ssize_t>(name.size()) ? 0 : 1);
  }
  ::close(pipeFds[1]);
  char got[64];
  const ssize_t n = ::read(pipeFds[0], got, sizeof got);
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_GT(n, 0);
  EXPECT_NE(std::string(got, static_cast<std::size_t>(n)), fs::UnpredictableName(""));
#endif
}

TEST(Files, ReadingAMissingFileFailsWithFileNotFound) {
  TempDir dir;
  try {
    fs::ReadFile(dir / "nothing");
    FAIL() << "no failure";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 53);
    // The failure names the file and carries the system's own words for it.
    EXPECT_EQ(e.subject(), dir / "nothing");
    EXPECT_NE(e.cause(), DescribeCode(53));
#ifndef _WIN32
    EXPECT_EQ(DetailText(e, "Choose another file."), dir / "nothing" + "\nNo such file or directory.\nChoose another file.");
#endif
    EXPECT_EQ(DetailText("", "disk full", "Free some space."), "disk full\nFree some space.");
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
    test::FaultHookGuard faults([op](fs::SysOp o, const std::string&) { return o == op ? ENOSPC : 0; });
    try {
      fs::ReplaceFile(target, "new\r\n", temp);
      ADD_FAILURE() << "no failure for op " << static_cast<int>(op);
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), 61);
    }
    faults.Clear();
    EXPECT_EQ(test::ReadBytes(target), "old\r\n");
    EXPECT_FALSE(test::Exists(temp));
  }
  fs::ReplaceFile(target, "new\r\n", temp);
  EXPECT_EQ(test::ReadBytes(target), "new\r\n");
  EXPECT_FALSE(test::Exists(temp));
}

// The temporary file is made exclusively, on both systems: a regular file
// standing at its name (another program's) fails the save with code 58 and
// is neither written nor removed, nor is the file saved.
TEST(Files, AFileStandingAtTheTemporaryNameFailsTheSaveWithCode58) {
  TempDir dir;
  const std::string target = dir / "a.ini", temp = dir / "tmp";
  test::WriteBytes(target, "old\r\n");
  test::WriteBytes(temp, "someone else's\r\n");
  try {
    fs::ReplaceFile(target, "new\r\n", temp);
    ADD_FAILURE() << "the file at the temporary name was taken";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 58);
  }
  EXPECT_EQ(test::ReadBytes(temp), "someone else's\r\n");
  EXPECT_EQ(test::ReadBytes(target), "old\r\n");
  try {
    fs::OutputFile out(temp, fs::OutputFile::Mode::kCreateNew);
    ADD_FAILURE() << "a new file was opened over a regular file";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 58);
  }
  EXPECT_EQ(test::ReadBytes(temp), "someone else's\r\n");
}

// Every call a save makes asks the fault hook first: a save through a link
// and a save under a fixed temporary name, with each of their calls failed
// in turn, report the failure as its code and leave the file old or new,
// whole, with no temporary file beside it.  On POSIX systems this reaches
// the look through the link (readlink), the test whether the file may be
// written (access), the removal of what stands at the fixed name (unlink)
// and the owner and mode given to the new file (fstat, fchmod).
TEST(Files, EachCallOfASaveFailingInTurnIsReportedWithItsCode) {
  struct Save {
    const char* what;
    bool throughLink;
    std::string fixedTemp;
  };
  std::vector<Save> saves = {{"under a fixed temporary name", false, "a.txt.tmp"}};
#ifndef _WIN32
  saves.push_back({"through a symbolic link", true, ""});
#endif
  const std::string before = "old\r\n", after = "new\r\n";
  for (const Save& s : saves) {
    SCOPED_TRACE(s.what);
    TempDir dir;
    const std::string file = dir / "a.txt";
    std::string name = file;
#ifndef _WIN32
    if (s.throughLink) {
      name = dir / "link";
      ASSERT_EQ(::symlink("a.txt", name.c_str()), 0);
    }
#endif
    std::vector<std::pair<fs::SysOp, std::string>> calls;
    test::WriteBytes(file, before);
    test::FaultHookGuard faults([&](fs::SysOp op, const std::string& path) {
      calls.emplace_back(op, path);
      return 0;
    });
    fs::SaveFile(name, after, s.fixedTemp);
    faults.Clear();
    ASSERT_EQ(test::ReadBytes(file), after);
    std::vector<int> codes(calls.size(), 0);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE("call " + std::to_string(i) + " on " + calls[i].second);
      test::WriteBytes(file, before);
      std::size_t n = 0;
      faults.Set([&](fs::SysOp, const std::string&) { return n++ == i ? EIO : 0; });
      try {
        fs::SaveFile(name, after, s.fixedTemp);
      } catch (const RuntimeError& e) {
        codes[i] = e.code();
      }
      faults.Clear();
      const std::string now = test::ReadBytes(file);
      EXPECT_TRUE(now == before || now == after) << now;
      if (codes[i] == 0) {
        EXPECT_EQ(now, after);
      } else {
        EXPECT_EQ(codes[i], 57);
      }
      EXPECT_EQ(fs::ListRegularFiles(dir.path()), std::vector<std::string>{"a.txt"});
    }
    EXPECT_NE(std::count(codes.begin(), codes.end(), 57), 0);
#ifndef _WIN32
    // The calls named above, each failed alone, are reported.
    auto reported = [&](fs::SysOp op, const std::string& path, int nth = 1) {
      for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].first == op && calls[i].second == path && --nth == 0) return codes[i] == 57;
      return false;
    };
    const std::string temp = s.fixedTemp.empty() ? "" : dir / s.fixedTemp;
    if (s.throughLink) {
      EXPECT_TRUE(reported(fs::SysOp::kStat, name, 2));  // readlink, after the look at the link
    } else {
      EXPECT_TRUE(reported(fs::SysOp::kDelete, temp));
    }
    EXPECT_TRUE(reported(fs::SysOp::kStat, file, 2));  // access, after the look at the file
    const bool attributes = std::any_of(calls.begin(), calls.end(), [&](const auto& c) {
      return c.first == fs::SysOp::kAttributes && fs::BaseName(c.second) != "a.txt";
    });
    EXPECT_TRUE(attributes);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].first == fs::SysOp::kAttributes) {
        EXPECT_EQ(codes[i], 57) << calls[i].second;
      }
    }
#endif
  }
}

// A folder may be found to take no new file only when one is made there
// (Windows shows a folder's rights no other way): the file, which can be
// written, then gets the bytes in place and keeps its identity.
TEST(Files, AFolderThatRefusesTheTemporaryFileGetsTheBytesWrittenInPlace) {
  TempDir dir;
  const std::string file = dir / "a.txt";
  test::WriteBytes(file, "old\r\n");
  const fs::FileStamp before = fs::StatFile(file);
  int refused = 0;
  test::FaultHookGuard faults([&](fs::SysOp op, const std::string& path) {
    // The temporary file beside the file is refused; the folder passes every
    // look until then and fails the one after.
    if (op == fs::SysOp::kOpen && fs::BaseName(path).rfind(".a.txt.", 0) == 0) {
      ++refused;
      return EACCES;
    }
    return op == fs::SysOp::kStat && path == dir.path() && refused > 0 ? EACCES : 0;
  });
  fs::SaveFile(file, "new\r\n");
  faults.Clear();
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(test::ReadBytes(file), "new\r\n");
  EXPECT_EQ(fs::StatFile(file).ino, before.ino);
  EXPECT_EQ(fs::ListRegularFiles(dir.path()), std::vector<std::string>{"a.txt"});
}

// A directory that cannot be made reports the code of the failure.
TEST(Files, MakingADirectoryAsksTheFaultHook) {
  TempDir dir;
  for (auto [errnum, code] : {std::pair{EACCES, 70}, {ENOSPC, 61}, {EIO, 57}}) {
    test::FaultHookGuard faults([errnum = errnum](fs::SysOp op, const std::string&) {
      return op == fs::SysOp::kMakeDirectory ? errnum : 0;
    });
    try {
      fs::MakeDirectory(dir / "new");
      ADD_FAILURE() << "no failure for errno " << errnum;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), code);
    }
    faults.Clear();
    EXPECT_FALSE(fs::DirectoryExists(dir / "new"));
  }
  fs::MakeDirectory(dir / "new");
  fs::MakeDirectory(dir / "new");  // there already: no failure
  EXPECT_TRUE(fs::DirectoryExists(dir / "new"));
}

TEST(Files, FileDateTimeIsTheShortDateABlankAndTheTimeWithSeconds) {
  KORRIMO_POSIX_ONLY("the C locale's date format and the TZ variable");
#ifndef _WIN32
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
#endif
}

TEST(Files, FileDateTimeIsTheUsersShortDateABlankAndTheTimeWithSeconds) {
  KORRIMO_WINDOWS_ONLY("the user's date and time formats of the Windows locale");
  test::TempDir dir;
  std::string f = dir / "formpost";
  test::WriteBytes(f, "x");
  std::tm tm {};
  tm.tm_year = 96, tm.tm_mon = 11, tm.tm_mday = 24, tm.tm_hour = 13, tm.tm_min = 4, tm.tm_sec = 5, tm.tm_isdst = -1;
  test::SetModifiedTime(f, std::mktime(&tm));
  const std::string text = fs::FileDateTimeText(f);
  // The date's fields in the user's order, then the time with its seconds;
  // the local time zone moves neither minutes nor seconds.
  const std::size_t blank = text.find(' ');
  ASSERT_NE(blank, std::string::npos) << text;
  const std::string date = text.substr(0, blank), time = text.substr(blank + 1);
  EXPECT_NE(date.find("24"), std::string::npos) << text;
  EXPECT_NE(date.find("12"), std::string::npos) << text;
  EXPECT_NE(date.find("96"), std::string::npos) << text;
  EXPECT_NE(time.find(":04:05"), std::string::npos) << text;
}

TEST(Files, AFileAnotherProgramHoldsOpenIsNotDeleted) {
  KORRIMO_WINDOWS_ONLY("POSIX systems delete a file that is open");
  test::TempDir dir;
  const std::string f = dir / "formpost";
  test::WriteBytes(f, "a=1");
  {
    // A mail client that writes the file and shares only reading and writing.
    std::FILE* client = std::fopen(f.c_str(), "ab");
    ASSERT_NE(client, nullptr);
    try {
      fs::DeleteFile(f);
      ADD_FAILURE() << "deleted while open";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), err::kPathFileAccess);
    }
    // Reading it meanwhile works.
    EXPECT_EQ(fs::ReadFile(f), "a=1");
    std::fclose(client);
  }
  fs::DeleteFile(f);
  EXPECT_FALSE(test::Exists(f));
}

}  // namespace
}  // namespace korrimo
