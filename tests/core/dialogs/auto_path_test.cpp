#include "dialogs/auto_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

using test::TempDir;
using test::WriteBytes;

TEST(Label4TextTest, ShortensPathsLongerThan35Characters) {
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on "/" + std::string.
  const std::string p35 = std::string("/").append(34, 'a');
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
  for (int i = 0; i < 34; ++i) e34 += "\xC3\xA9";
  e35 = e34 + "\xC3\xA9";
  EXPECT_EQ(Label4Text("/" + e34), "/" + e34);
  EXPECT_EQ(Label4Text("/" + e35), "..." + e35);
  EXPECT_EQ(Label4Text("/\xF0\x9F\x98\x80" + std::string(34, 'a')), "..." + std::string(34, 'a'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Label4Text(c.path), c.shown);
  }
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
  std::vector<std::string> want = {"/", "/home", "/media/usb stick", "/net/back\\slash", "/tmp"};
  EXPECT_EQ(ParseMountPoints(table), want);
  EXPECT_EQ(ParseMountPoints(""), std::vector<std::string>{"/"});
}

TEST(MountPointsTest, ThisSystemListsTheRootFirst) {
  auto mounts = MountedFileSystems();
  ASSERT_FALSE(mounts.empty());
  EXPECT_EQ(mounts.front(), "/");
}

TEST(MountPointsTest, HoldingMountIsTheLongestAncestorByWholeComponents) {
  const std::vector<std::string> m = {"/", "/home", "/home/user/nfs", "/tmp"};
  EXPECT_EQ(MountHolding(m, "/"), "/");
  EXPECT_EQ(MountHolding(m, "/home"), "/home");
  EXPECT_EQ(MountHolding(m, "/home/user"), "/home");
  EXPECT_EQ(MountHolding(m, "/home/user/nfs/mail"), "/home/user/nfs");
  EXPECT_EQ(MountHolding(m, "/tmpfiles"), "/");
  EXPECT_EQ(MountHolding(m, "/homework/x"), "/");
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
    EXPECT_EQ(NormalizePath(c.path, c.base), c.want);
  }
  EXPECT_EQ(ParentDirectory("/"), "/");
  EXPECT_EQ(ParentDirectory("/a"), "/");
  EXPECT_EQ(ParentDirectory("/a/b"), "/a");
}

TEST(DirListTest, ShowsTheWayUpAndTheSortedSubdirectories) {
  auto e = DirListEntries("/home/user", {"zeta", "Mail", "alpha"});
  ASSERT_EQ(e.size(), 6u);
  const char* paths[] = {"/", "/home", "/home/user", "/home/user/Mail", "/home/user/alpha", "/home/user/zeta"};
  const char* names[] = {"/", "home", "user", "Mail", "alpha", "zeta"};
  const int levels[] = {0, 1, 2, 3, 3, 3};
  const bool open[] = {true, true, true, false, false, false};
  for (std::size_t i = 0; i < e.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e[i].path, paths[i]);
    EXPECT_EQ(e[i].name, names[i]);
    EXPECT_EQ(e[i].level, levels[i]);
    EXPECT_EQ(e[i].open, open[i]);
  }
  auto root = DirListEntries("/", {"tmp"});
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[1].path, "/tmp");
  EXPECT_EQ(root[1].level, 1);
}

TEST(DirContentsTest, SeparatesDirectoriesFromFiles) {
  TempDir d;
  ASSERT_EQ(::mkdir((d / "sub b").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((d / "a").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((d / "a").c_str(), (d / "link").c_str()), 0);
  ASSERT_EQ(::symlink((d / "nowhere").c_str(), (d / "dangling").c_str()), 0);
  WriteBytes(d / "formpost", "x=1");
  WriteBytes(d / ".hidden", "");
  ASSERT_EQ(::mkdir((d / ".mail").c_str(), 0755), 0);
  DirContents c = ReadDirectoryContents(d.path());
  EXPECT_EQ(c.subdirs, (std::vector<std::string>{".mail", "a", "link", "sub b"}));
  EXPECT_EQ(c.files, (std::vector<std::string>{".hidden", "formpost"}));
  try {
    ReadDirectoryContents(d / "missing");
    FAIL() << "no error for a missing directory";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), err::kFileNotFound);
  }
}

TEST(StartDirectoryTest, FallsBackToTheNearestReadableDirectory) {
  TempDir d;
  ASSERT_EQ(::mkdir((d / "mail").c_str(), 0755), 0);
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
    EXPECT_EQ(StartDirectory(c.autoPath, d.path(), home.path()), c.want);
  }
  EXPECT_EQ(StartDirectory("", d.path(), ""), "/");
  EXPECT_EQ(StartDirectory("", d.path(), home / "gone"), "/");
}

TEST(StartDirectoryTest, ADirectoryThatCannotBeListedIsPassedBy) {
  TempDir d;
  ASSERT_EQ(::mkdir((d / "locked").c_str(), 0755), 0);
  const std::string locked = d / "locked";
  fs::SetFaultHook(
      [&](fs::SysOp op, const std::string& p) { return op == fs::SysOp::kList && p == locked ? EACCES : 0; });
  std::string got = StartDirectory(locked, "/", "");
  fs::SetFaultHook(nullptr);
  EXPECT_EQ(got, d.path());
}

}  // namespace
}  // namespace korrimo
