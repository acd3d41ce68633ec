// Paths joined and split, and their roots, as each system writes them.
#include "core/platform/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace korrimo {
namespace {

// Checks one table of paths against DirName, BaseName and RootLength, with rows chosen by platform
// and two shared ones, then checks how JoinPath puts parts together.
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
  // A string, not a char: adding a char to a literal such as "mail" would move the pointer instead
  // of appending.
  const std::string sep(1, fs::kPathSeparator);
  EXPECT_EQ(fs::JoinPath("mail", "formpost"), "mail" + sep + "formpost");
  EXPECT_EQ(fs::JoinPath("mail" + sep, "formpost"), "mail" + sep + "formpost");
  EXPECT_EQ(fs::JoinPath("", "formpost"), "formpost");
  // A second part that starts at a root replaces the first.
  EXPECT_EQ(fs::JoinPath("mail", sep + "abs"), sep + "abs");
#ifdef _WIN32
  EXPECT_EQ(fs::JoinPath("C:\\mail", "D:\\x"), "D:\\x");
  // No separator is put in, as C:\x would mean the drive's root instead of its current folder.
  EXPECT_EQ(fs::JoinPath("C:", "x"), "C:x");
  EXPECT_TRUE(fs::IsAbsolutePath("C:\\x"));
  EXPECT_TRUE(fs::IsAbsolutePath("\\\\server\\share"));
  EXPECT_FALSE(fs::IsAbsolutePath("C:x"));
  // Rooted, but still dependent on the current drive.
  EXPECT_FALSE(fs::IsAbsolutePath("\\x"));
#endif
}

}  // namespace
}  // namespace korrimo
