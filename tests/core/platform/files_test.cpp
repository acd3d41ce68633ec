#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <ctime>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/platform/clock.h"
#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_dates.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_list.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"
#include "core/platform/line_cursor.h"
#include "core/platform/paths.h"
#include "core/platform/wide_text.h"
#include "core/platform/win32_errors.h"
#include "support/fault_hook_guard.h"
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

TEST(Errors, Win32ErrorsMapToTheSameClassicCodes) {
  // Every code of the table, by its number in winerror.h.
  struct Case {
    std::uint32_t win32;
    FileOp op;
    int code;
  } cases[] = {
      {2, FileOp::kOpenRead, 53},   // ERROR_FILE_NOT_FOUND
      {3, FileOp::kOpenRead, 76},   // ERROR_PATH_NOT_FOUND
      {53, FileOp::kOther, 76},     // ERROR_BAD_NETPATH
      {67, FileOp::kOther, 76},     // ERROR_BAD_NET_NAME
      {267, FileOp::kOther, 76},    // ERROR_DIRECTORY: a file where a folder belongs
      {5, FileOp::kOther, 70},      // ERROR_ACCESS_DENIED
      {5, FileOp::kOpenRead, 70},
      {5, FileOp::kCreate, 75},     // ... while creating a new file
      {32, FileOp::kOther, 75},     // ERROR_SHARING_VIOLATION: another program has it open
      {33, FileOp::kOther, 75},     // ERROR_LOCK_VIOLATION
      {1224, FileOp::kOther, 75},   // ERROR_USER_MAPPED_FILE
      {303, FileOp::kOther, 75},    // ERROR_DELETE_PENDING: deleted, still open elsewhere
      {16, FileOp::kOther, 75},     // ERROR_CURRENT_DIRECTORY
      {19, FileOp::kOther, 75},     // ERROR_WRITE_PROTECT, as a read-only file system
      {1920, FileOp::kOther, 75},   // ERROR_CANT_ACCESS_FILE
      {681, FileOp::kOther, 75},    // ERROR_STOPPED_ON_SYMLINK: a link where none is followed
      {1921, FileOp::kOther, 75},   // ERROR_CANT_RESOLVE_FILENAME: a link that leads round in circles
      {112, FileOp::kOther, 61},    // ERROR_DISK_FULL
      {39, FileOp::kOther, 61},     // ERROR_HANDLE_DISK_FULL
      {1295, FileOp::kOther, 61},   // ERROR_DISK_QUOTA_EXCEEDED
      {23, FileOp::kOther, 57},     // ERROR_CRC
      {25, FileOp::kOther, 57},     // ERROR_SEEK
      {27, FileOp::kOther, 57},     // ERROR_SECTOR_NOT_FOUND
      {29, FileOp::kOther, 57},     // ERROR_WRITE_FAULT
      {30, FileOp::kOther, 57},     // ERROR_READ_FAULT
      {31, FileOp::kOther, 57},     // ERROR_GEN_FAILURE: device not working
      {1117, FileOp::kOther, 57},   // ERROR_IO_DEVICE
      {64, FileOp::kOther, 57},     // ERROR_NETNAME_DELETED
      {38, FileOp::kOther, 57},     // ERROR_HANDLE_EOF
      {4, FileOp::kOther, 67},      // ERROR_TOO_MANY_OPEN_FILES
      {123, FileOp::kOther, 52},    // ERROR_INVALID_NAME
      {161, FileOp::kOther, 52},    // ERROR_BAD_PATHNAME
      {206, FileOp::kOther, 52},    // ERROR_FILENAME_EXCED_RANGE: name too long
      {1113, FileOp::kOther, 52},   // ERROR_NO_UNICODE_TRANSLATION
      {80, FileOp::kOther, 58},     // ERROR_FILE_EXISTS
      {183, FileOp::kOther, 58},    // ERROR_ALREADY_EXISTS
      {145, FileOp::kOther, 58},    // ERROR_DIR_NOT_EMPTY
      {15, FileOp::kOther, 68},     // ERROR_INVALID_DRIVE
      {20, FileOp::kOther, 68},     // ERROR_BAD_UNIT
      {21, FileOp::kOther, 68},     // ERROR_NOT_READY
      {87, FileOp::kOther, 5},      // ERROR_INVALID_PARAMETER
      {8, FileOp::kOther, 7},       // ERROR_NOT_ENOUGH_MEMORY
      {14, FileOp::kOther, 7},      // ERROR_OUTOFMEMORY
      {17, FileOp::kOther, 74},     // ERROR_NOT_SAME_DEVICE: a move to another drive
      {1392, FileOp::kOther, 2392}, // ERROR_FILE_CORRUPT: no classic counterpart, 1000 + its number
  };
  for (const auto& c : cases) EXPECT_EQ(CodeFromWin32(c.win32, c.op), c.code) << c.win32;
}

TEST(WideText, NamesGoToUtf16AndBackUnchanged) {
  const std::string names[] = {"", "formpost", "caf\xC3\xA9", "\xE2\x82\xAC 100", "\xF0\x9F\x98\x80.txt",
                               "\xED\xA0\x80lone"};  // a lone surrogate, which Windows names can hold
  for (const std::string& n : names) EXPECT_EQ(Utf8FromWide(WideFromUtf8(n)), n) << n;
  EXPECT_EQ(WideFromUtf8("\xF0\x9F\x98\x80"), (std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}));
  EXPECT_EQ(Utf8FromWide(std::wstring{wchar_t(0xDE00), L'a'}), "\xED\xB8\x80" "a");
  // Bytes that are no UTF-8 have no UTF-16 name.
  for (const char* bad : {"\xFF", "a\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xF4\x90\x80\x80"}) {
    try {
      WideFromUtf8(bad);
      ADD_FAILURE() << "accepted " << testing::PrintToString(std::string(bad));
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), err::kBadFileName);
    }
  }
}

TEST(Paths, JoinSplitAndRootsFollowTheSystem) {
  struct Case {
    std::string path, dir, base;
    std::size_t root;
  } cases[] = {
#ifdef _WIN32
      {"C:\\mail\\formpost", "C:\\mail", "formpost", 3},
      {"C:/mail/formpost", "C:/mail", "formpost", 3},
      {"C:\\formpost", "C:\\", "formpost", 3},
      {"C:\\", "C:\\", "", 3},
      {"\\\\server\\share\\in\\formpost", "\\\\server\\share\\in", "formpost", 15},
      {"\\\\server\\share\\formpost", "\\\\server\\share\\", "formpost", 15},
      {"D:formpost", "D:", "formpost", 2},
      {"mail\\formpost", "mail", "formpost", 0},
#else
      {"/mail/formpost", "/mail", "formpost", 1},
      {"/formpost", "/", "formpost", 1},
      {"/", "/", "", 1},
      {"mail/formpost", "mail", "formpost", 0},
      {"a\\b", ".", "a\\b", 0},  // a backslash is part of a POSIX name
#endif
      {"formpost", ".", "formpost", 0},
      {std::string("mail") + fs::kPathSeparator + fs::kPathSeparator + "formpost", "mail", "formpost", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs::DirName(c.path), c.dir);
    EXPECT_EQ(fs::BaseName(c.path), c.base);
    EXPECT_EQ(fs::RootLength(c.path), c.root);
  }
  const std::string sep(1, fs::kPathSeparator);
  EXPECT_EQ(fs::JoinPath("mail", "formpost"), "mail" + sep + "formpost");
  EXPECT_EQ(fs::JoinPath("mail" + sep, "formpost"), "mail" + sep + "formpost");
  EXPECT_EQ(fs::JoinPath("", "formpost"), "formpost");
  EXPECT_EQ(fs::JoinPath("mail", sep + "abs"), sep + "abs");
#ifdef _WIN32
  EXPECT_EQ(fs::JoinPath("C:\\mail", "D:\\x"), "D:\\x");
  EXPECT_EQ(fs::JoinPath("C:", "x"), "C:x");
  EXPECT_TRUE(fs::IsAbsolutePath("C:\\x"));
  EXPECT_TRUE(fs::IsAbsolutePath("\\\\server\\share"));
  EXPECT_FALSE(fs::IsAbsolutePath("C:x"));
  EXPECT_FALSE(fs::IsAbsolutePath("\\x"));
#endif
}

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

TEST(FileList, MatchesPatternsCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"form*", "formpost", true}, {"form*", "formpos1", true}, {"form*", "Formpost", false},
      {"form*", "form", true},     {"*.pos", "a.pos", true},    {"*.pos", "a.pos.bak", false},
      {"?", "a", true},            {"?", "", false},            {"?", "ab", false},
      {"a*b*c", "aXbYc", true},    {"a*b*c", "aXbY", false},    {"", "anything", false},
      {"*", "", true},             {"**", "x", true},           {"[", "[", true},
      {"\\", "\\", true},          {"*.*", "noext", false},     {"f?rm*", "form1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchPattern(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(FileList, ListsMatchingRegularFilesSortedByBytes) {
  TempDir dir;
  for (const char* n : {"formpost", "formpos2", "formpos1", "Formpos3", "other"}) test::WriteBytes(dir / n, "x");
  test::MakeDir(dir / "formdir");
#ifndef _WIN32
  ASSERT_EQ(::symlink("formpost", (dir / "formlink").c_str()), 0);  // no regular file
#endif
  FileList list;
  list.Path = dir.path();
  list.Pattern = "form*";
  list.Refresh();
  ASSERT_EQ(list.ListCount(), 3);
  EXPECT_EQ(list.List(0), "formpos1");
  EXPECT_EQ(list.List(1), "formpos2");
  EXPECT_EQ(list.List(2), "formpost");
  list.Pattern = "*";
  list.Refresh();
  EXPECT_EQ(list.ListCount(), 5);
  EXPECT_EQ(list.List(0), "Formpos3");  // byte order: capitals first
  list.Pattern = "";  // no filter lists nothing
  list.Refresh();
  EXPECT_EQ(list.ListCount(), 0);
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

}  // namespace
}  // namespace korrimo

namespace korrimo {
namespace {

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

#include "core/platform/dir_watch.h"

namespace korrimo {
namespace {

TEST(DirectoryWatcher, ReportsFilesCreatedAndMovedInWithoutWaiting) {
  test::TempDir dir, elsewhere;
  fs::DirectoryWatcher watch(dir.path());
  ASSERT_TRUE(watch.Available());
  std::vector<std::string> names;
  EXPECT_TRUE(watch.Take(names));  // nothing yet, and no waiting for it
  EXPECT_TRUE(names.empty());

  test::WriteBytes(dir / "formpost", "a=1");
  test::WriteBytes(elsewhere / "formpos1", "a=2");
  fs::RenameFile(elsewhere / "formpos1", dir / "formpos1");
  test::MakeDir(dir / "formdir");  // a directory is no arrival to convert
  // The notifications may come a moment later (Wine's come from a thread of
  // its own): look again for a while.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(watch.Take(names));
    if (std::count(names.begin(), names.end(), "formpost") && std::count(names.begin(), names.end(), "formpos1"))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(std::count(names.begin(), names.end(), "formpost"), 1) << testing::PrintToString(names);
  EXPECT_GE(std::count(names.begin(), names.end(), "formpos1"), 1) << testing::PrintToString(names);
  for (const std::string& n : names) EXPECT_TRUE(n == "formpost" || n == "formpos1" || n == "formdir") << n;

  fs::DirectoryWatcher none("");
  EXPECT_FALSE(none.Available());
  EXPECT_FALSE(none.Take(names));
}

// The watch asks the fault hook: one that cannot be set up leaves the caller
// to list the folder, and a batch that could not be read is reported lost
// while the watch goes on.
TEST(DirectoryWatcher, AWatchThatFailsSendsTheCallerToTheListing) {
  test::TempDir dir;
  test::FaultHookGuard faults([](fs::SysOp op, const std::string&) { return op == fs::SysOp::kWatch ? ENOSPC : 0; });
  fs::DirectoryWatcher none(dir.path());
  EXPECT_FALSE(none.Available());
  faults.Clear();
  fs::DirectoryWatcher watch(dir.path());
  ASSERT_TRUE(watch.Available());
  std::vector<std::string> names;
  faults.Set([](fs::SysOp op, const std::string&) { return op == fs::SysOp::kWatch ? EIO : 0; });
  EXPECT_FALSE(watch.Take(names));
  faults.Clear();
  EXPECT_TRUE(watch.Available());
  EXPECT_TRUE(watch.Take(names));
}

}  // namespace
}  // namespace korrimo
