#include <gtest/gtest.h>

#include <string>

#include "platform/codec.h"

namespace korrimo {
namespace {

TEST(Codec, ValidUtf8IsShownAsItsCharacters) {
  EXPECT_EQ(DecodeForDisplay("abc"), u"abc");
  EXPECT_EQ(DecodeForDisplay("\xC3\xA9t\xC3\xA9"), u"\u00e9t\u00e9");
  EXPECT_EQ(DecodeForDisplay("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(DecodeForDisplay("a\nb"), u"a\nb");
}

TEST(Codec, BytesTheTextAreaCannotHoldAreShownOneByOne) {
  // Invalid UTF-8, a carriage return, NUL, a paragraph separator and a
  // character of the escape range itself.
  struct Case {
    std::string bytes;
    std::u16string shown;
  } cases[] = {
      {"\xE9", u"\uF7E9"},
      {"\xC3", u"\uF7C3"},                                // truncated sequence
      {"\xC0\xAF", u"\uF7C0\uF7AF"},                      // overlong
      {"\xED\xA0\x80", u"\uF7ED\uF7A0\uF780"},            // encoded surrogate
      {"\r", u"\uF70D"},
      {std::string("\0", 1), u"\uF700"},
      {"\xE2\x80\xA9", u"\uF7E2\uF780\uF7A9"},            // U+2029
      {"\xEF\x9F\xA9", u"\uF7EF\uF79F\uF7A9"},            // U+F7E9
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeForDisplay(c.bytes), c.shown) << testing::PrintToString(c.bytes);
    EXPECT_EQ(EncodeFromDisplay(c.shown), c.bytes);
  }
}

TEST(Codec, EveryByteSequenceComesBackUnchanged) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string mixed = all + "\xC3\xA9\xE2\x82\xAC" + all + "\xF4\x90\x80\x80\xEF\xBF\xBF";
  for (const std::string& s : {all, mixed}) EXPECT_EQ(EncodeFromDisplay(DecodeForDisplay(s)), s);
}

TEST(Codec, TypedTextIsWrittenAsUtf8) {
  EXPECT_EQ(EncodeFromDisplay(u"\u00e9\u2029x"), "\xC3\xA9\nx");
  EXPECT_EQ(EncodeFromDisplay(u"\xD800"), "\xEF\xBF\xBD");  // a lone surrogate has no UTF-8 form
}

}  // namespace
}  // namespace korrimo

namespace korrimo {
namespace {

TEST(Codec, DisplayLengthCountsTheCharactersTheTextAreaHolds) {
  struct Case {
    std::string bytes;
    std::size_t length;
  } cases[] = {{"", 0}, {"abc\r\n", 5}, {"\xC3\xA9", 1}, {"\xE9", 1}, {"\xF0\x9F\x98\x80", 2}, {"\xE2\x80\xA9", 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayLength(c.bytes), c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(DisplayLength(c.bytes), DecodeForDisplay(c.bytes).size());
  }
}

}  // namespace
}  // namespace korrimo
