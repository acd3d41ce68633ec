/*
 * Checks the path and folder functions behind the auto-path dialog: shortening a path for its
 * label, reading the mount table, finding the file system that holds a path, normalizing paths,
 * building the directory list and choosing the folder to start in. The text-only functions get
 * literal input, mostly written with slashes and turned into the system's form by P. Those that
 * read the disk run on temporary directories. A directory that cannot be listed is simulated
 * through the fault hook, which has to be set before the call under test.
 */
#include "core/dialogs/auto_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/paths.h"
#include "support/fault_hook_guard.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

using test::TempDir;
using test::WriteBytes;

// A path of these tests in the system's form: "/a/b" is "C:\\a\\b" on
// Windows.
std::string P(std::string p) {
#ifdef _WIN32
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  // Only an absolute path gets the drive; "mail" and "" stay relative or empty, and a path that
  // already starts with a drive letter just has its slashes turned.
  if (!p.empty() && p[0] == '\\') p = "C:" + p;
#endif
  return p;
}

TEST(Label4TextTest, ShortensPathsLongerThan35Characters) {
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on "/" + std::string.
  const std::string p35 = std::string("/").append(34, 'a');
  // The limit lies between these two: p35 is a slash and 34 letters, p36 one letter more. The
  // longer case below has 42 characters, so its first 7, "/home/u", give way to the dots.
  const std::string p36 = std::string(p35).append("b");
  struct Case {
    std::string path, shown;
  } cases[] = {
      {"", ""},
      {"/", "/"},
      {p35, p35},
      {p36, "..." + p36.substr(1)},
      {"/home/user/mail/attachments/formposts/2024", "...ser/mail/attachments/formposts/2024"},
  };
  // Characters, not bytes: a slash and 34 two-byte letters are shown whole; a
  // character above U+FFFF is never cut in half.
  std::string e34, e35;
  // 34 letters take 68 bytes, so a limit counted in bytes would wrongly shorten this path.
  for (int i = 0; i < 34; ++i) e34 += "\xC3\xA9";
  e35 = e34 + "\xC3\xA9";
  EXPECT_EQ(Label4Text("/" + e34), "/" + e34);
  EXPECT_EQ(Label4Text("/" + e35), "..." + e35);
  // The emoji counts as two UTF-16 units, which makes 1 + 2 + 34 = 37. The last 35 would begin
  // with its second half, so it is dropped whole and only 34 letters follow the dots.
  EXPECT_EQ(Label4Text("/\xF0\x9F\x98\x80" + std::string(34, 'a')), "..." + std::string(34, 'a'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Label4Text(c.path), c.shown);
  }
  // Three dots and the 35 characters kept: the result is longer than the limit itself.
  EXPECT_EQ(Label4Text(p36).size(), 38u);
  EXPECT_EQ(Label4Text(p36), "..." + std::string(34, 'a') + "b");
}

TEST(MountPointsTest, KeepsRealFileSystemsRootFirstOnceEach) {
  const std::string table =
      "proc /proc proc rw 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "tmpfs /sys/fs/cgroup tmpfs rw 0 0\n"
      "cgroup /sys/fs/cgroup/cpu cgroup rw 0 0\n"
      "devpts /dev/pts devpts rw 0 0\n"
      "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
      "/dev/sda2 /home ext4 rw 0 0\n"
      "/dev/sda1 / ext4 rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "server:/x /net/back\\134slash nfs rw 0 0\n"
      "broken-line-without-fields\n";
  // The type alone does not decide: tmpfs on /tmp is kept, tmpfs below /sys is not. A mount listed
  // twice appears once, the octal escapes \040 and \134 become a space and a backslash, and the
  // line without fields is skipped.
  std::vector<std::string> want = {"/", "/home", "/media/usb stick", "/net/back\\slash", "/tmp"};
  EXPECT_EQ(ParseMountPoints(table), want);
  // The root is there even when the table names nothing, so a caller has at least one entry to
  // show.
  EXPECT_EQ(ParseMountPoints(""), std::vector<std::string>{"/"});
}

TEST(MountPointsTest, ThisSystemListsTheRootFirst) {
  auto mounts = MountedFileSystems();
  ASSERT_FALSE(mounts.empty());
#ifdef _WIN32
  // The drives, each its root, the current directory's among them.
  for (const std::string& m : mounts) EXPECT_EQ(fs::RootLength(m), m.size()) << m;
  EXPECT_NE(std::find(mounts.begin(), mounts.end(), RootDirectory(fs::CurrentDirectory())), mounts.end());
#else
  EXPECT_EQ(mounts.front(), "/");
#endif
}

TEST(MountPointsTest, HoldingMountIsTheLongestAncestorByWholeComponents) {
  const std::vector<std::string> m = {P("/"), P("/home"), P("/home/user/nfs"), P("/tmp")};
  EXPECT_EQ(MountHolding(m, P("/")), P("/"));
  EXPECT_EQ(MountHolding(m, P("/home")), P("/home"));
  EXPECT_EQ(MountHolding(m, P("/home/user")), P("/home"));
  EXPECT_EQ(MountHolding(m, P("/home/user/nfs/mail")), P("/home/user/nfs"));
  // "/tmp" and "/home" are prefixes of these two as text but not as whole components, so the root
  // holds both.
  EXPECT_EQ(MountHolding(m, P("/tmpfiles")), P("/"));
  EXPECT_EQ(MountHolding(m, P("/homework/x")), P("/"));
#ifdef _WIN32
  EXPECT_EQ(MountHolding({"C:\\", "D:\\"}, "D:\\mail"), "D:\\");
  EXPECT_EQ(MountHolding({"C:\\"}, "E:\\mail"), "E:\\");  // a drive the list lacks
#endif
}

TEST(PathsTest, NormalizeResolvesByNameAgainstBase) {
  struct Case {
    std::string path, base, want;
  } cases[] = {
      {"/a/b", "/x", "/a/b"},
      {"/a/b/", "/x", "/a/b"},
      {"//a//./b", "/x", "/a/b"},
      {"/a/b/../c", "/x", "/a/c"},
      {"/..", "/x", "/"},
      {"/", "/x", "/"},
      {"mail", "/home/u", "/home/u/mail"},
      {"../y", "/home/u", "/home/y"},
      {"a b ", "/", "/a b "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // P also puts the drive before "//a//./b", which keeps Windows from reading it as a network
    // share. None of these directories need exist: ".." removes the name before it, stops at the
    // root, and a trailing space stays part of the name.
    EXPECT_EQ(NormalizePath(P(c.path), P(c.base)), P(c.want));
  }
  EXPECT_EQ(ParentDirectory(P("/")), P("/"));
  EXPECT_EQ(ParentDirectory(P("/a")), P("/"));
  EXPECT_EQ(ParentDirectory(P("/a/b")), P("/a"));
#ifdef _WIN32
  // Both separators, the drive in capitals, a path on the base's drive, and
  // a network share as its own root.
  EXPECT_EQ(NormalizePath("d:/mail/./in/", "C:\\x"), "D:\\mail\\in");
  EXPECT_EQ(NormalizePath("\\mail", "D:\\x"), "D:\\mail");
  EXPECT_EQ(NormalizePath("\\\\srv\\share\\in\\..\\..", "C:\\"), "\\\\srv\\share\\");
  EXPECT_EQ(ParentDirectory("\\\\srv\\share\\in"), "\\\\srv\\share\\");
#endif
}

TEST(DirListTest, ShowsTheWayUpAndTheSortedSubdirectories) {
  // Three entries lead down to the directory and three lie below it. The order is by byte value,
  // so "Mail" comes before "alpha".
  auto e = DirListEntries(P("/home/user"), {"zeta", "Mail", "alpha"});
  ASSERT_EQ(e.size(), 6u);
  const char* paths[] = {"/", "/home", "/home/user", "/home/user/Mail", "/home/user/alpha", "/home/user/zeta"};
  const char* names[] = {"/", "home", "user", "Mail", "alpha", "zeta"};
  const int levels[] = {0, 1, 2, 3, 3, 3};
  const bool open[] = {true, true, true, false, false, false};
  for (std::size_t i = 0; i < e.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e[i].path, P(paths[i]));
    // The root is named by its full path, "C:\" on Windows; the others by their last component.
    EXPECT_EQ(e[i].name, i == 0 ? P(names[i]) : names[i]);
    EXPECT_EQ(e[i].level, levels[i]);
    EXPECT_EQ(e[i].open, open[i]);
  }
  auto root = DirListEntries(P("/"), {"tmp"});
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[1].path, P("/tmp"));
  EXPECT_EQ(root[1].level, 1);
}

TEST(DirContentsTest, SeparatesDirectoriesFromFiles) {
  TempDir d;
  test::MakeDir(d / "sub b");
  test::MakeDir(d / "a");
  std::vector<std::string> subdirs = {".mail", "a", "sub b"};
#ifndef _WIN32
  // A link to a directory is one; a link that leads nowhere is nothing.
  ASSERT_EQ(::symlink((d / "a").c_str(), (d / "link").c_str()), 0);
  // The link is made although its target does not exist; it must turn up in neither list.
  ASSERT_EQ(::symlink((d / "nowhere").c_str(), (d / "dangling").c_str()), 0);
  subdirs = {".mail", "a", "link", "sub b"};
#endif
  WriteBytes(d / "formpost", "x=1");
  WriteBytes(d / ".hidden", "");
  test::MakeDir(d / ".mail");
  DirContents c = ReadDirectoryContents(d.path());
  EXPECT_EQ(c.subdirs, subdirs);
  EXPECT_EQ(c.files, (std::vector<std::string>{".hidden", "formpost"}));
  // Caught by hand because the error's code matters too, not just its type.
  try {
    ReadDirectoryContents(d / "missing");
    FAIL() << "no error for a missing directory";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), err::kFileNotFound);
  }
}

TEST(StartDirectoryTest, FallsBackToTheNearestReadableDirectory) {
  TempDir d;
  test::MakeDir(d / "mail");
  WriteBytes(d / "mail/file", "");
  TempDir home;
  struct Case {
    std::string autoPath, want;
  } cases[] = {
      {d / "mail", d / "mail"},
      {d / "mail/", d / "mail"},
      {d / "mail/gone/deeper", d / "mail"},
      {d / "mail/file", d / "mail"},  // a file, not a directory
      {"mail", d / "mail"},           // relative to the current directory
      {"", home.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.autoPath);
    // The wanted paths are joined with a slash, so P brings them into the form StartDirectory
    // returns.
    EXPECT_EQ(StartDirectory(c.autoPath, d.path(), home.path()), P(c.want));
  }
  EXPECT_EQ(StartDirectory("", d.path(), ""), RootDirectory(d.path()));
  // A missing auto-path is climbed to its nearest existing parent, but a missing home is not:
  // home's parent exists here and still the root of the current directory is taken.
  EXPECT_EQ(StartDirectory("", d.path(), home / "gone"), RootDirectory(d.path()));
}

TEST(StartDirectoryTest, ADirectoryThatCannotBeListedIsPassedBy) {
  TempDir d;
  test::MakeDir(d / "locked");
  const std::string locked = P(d / "locked");
  // The hook returns the error number to fail with, or 0 to let the call through. It compares
  // whole paths, so only the listing of this one directory fails, and its parent can still be
  // read.
  test::FaultHookGuard faults(
      [&](fs::SysOp op, const std::string& p) { return op == fs::SysOp::kList && p == locked ? EACCES : 0; });
  std::string got = StartDirectory(locked, P("/"), "");
  faults.Clear();
  // The parent is chosen, not the root, although the current directory given is the root and home
  // is empty.
  EXPECT_EQ(got, P(d.path()));
}

}  // namespace
}  // namespace korrimo
