// The search behind the Windows find dialog: from the caret to the end,
// then from the top, never past where it began.
#include "core/editor/find.h"

#include <gtest/gtest.h>

namespace korrimo::editor {
namespace {

TEST(FindWrapping, FindsFromTheCaretThenFromTheTop) {
  const std::u16string_view text = u"ab ab ab";
  struct Case {
    std::u16string_view what;
    std::size_t from;
    std::optional<std::size_t> at;
    bool wrapped;
  } cases[] = {
      {u"ab", 0, 0, false}, {u"ab", 1, 3, false}, {u"ab", 6, 6, false},
      {u"ab", 7, 0, true},  {u"ab", 8, 0, true},  {u"b a", 5, 1, true},
      {u"x", 0, std::nullopt, false}, {u"", 0, std::nullopt, false},
      {u"ab ab ab ab", 0, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const auto found = FindWrapping(text, c.what, c.from);
    ASSERT_EQ(found.has_value(), c.at.has_value()) << c.from;
    if (!found) continue;
    EXPECT_EQ(found->at, *c.at) << c.from;
    EXPECT_EQ(found->wrapped, c.wrapped) << c.from;
  }
  // A text only once, found again from the top when the caret is past it.
  const auto again = FindWrapping(u"one two", u"two", 7);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->at, 4u);
  EXPECT_TRUE(again->wrapped);
}

}  // namespace
}  // namespace korrimo::editor
