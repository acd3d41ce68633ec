// The files of a folder that match the filter, in byte order.
#include "core/platform/file_list.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/platform/errors.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

using test::TempDir;

// Only * and ? are special: "[" and "\" match themselves, and "*.*" needs a real dot, so "noext"
// fails. A * may stand for nothing, as "form*" on "form" shows, but ? takes exactly one character.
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
  // Created in descending order, so a listing in creation order would fail the checks below.
  for (const char* n : {"formpost", "formpos2", "formpos1", "Formpos3", "other"}) test::WriteBytes(dir / n, "x");
  test::MakeDir(dir / "formdir");
#ifndef _WIN32
  // The link points at a real file, so a listing that followed it would count four names for
  // "form*".
  ASSERT_EQ(::symlink("formpost", (dir / "formlink").c_str()), 0);  // no regular file
#endif
  FileList list;
  list.Path = dir.path();
  list.Pattern = "form*";
  list.Refresh();
  // Stops the test here, since the indexes below need three entries.
  ASSERT_EQ(list.ListCount(), 3);
  EXPECT_EQ(list.List(0), "formpos1");
  EXPECT_EQ(list.List(1), "formpos2");
  EXPECT_EQ(list.List(2), "formpost");
  list.Pattern = "*";
  list.Refresh();
  // The three from before plus "Formpos3" and "other"; the folder and the link stay out though "*"
  // matches their names.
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
    // Reached when Refresh returns normally: an empty list is no substitute for the error.
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 53);
  }
}

}  // namespace
}  // namespace korrimo
