// Text split into lines at every kind of line end, and each line's end.
#include "core/platform/line_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace korrimo {
namespace {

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

}  // namespace
}  // namespace korrimo
