#include <gtest/gtest.h>

#include <string>

#include "core/platform/codec.h"

namespace korrimo {
namespace {

using LC = LineCodec;

TEST(Codec, ValidUtf8IsShownAsItsCharacters) {
  LineCodecs codecs;
  EXPECT_EQ(DecodeForDisplay("abc", &codecs), u"abc");
  EXPECT_EQ(codecs, LineCodecs{LC::kUtf8});
  EXPECT_EQ(DecodeForDisplay("\xC3\xA9t\xC3\xA9"), u"\u00e9t\u00e9");
  EXPECT_EQ(DecodeForDisplay("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(DecodeForDisplay("a\nb\n", &codecs), u"a\nb\n");
  EXPECT_EQ(codecs, (LineCodecs{LC::kUtf8, LC::kUtf8, LC::kUtf8}));
}

TEST(Codec, ALineThatIsNotUtf8IsShownInWindows1252) {
  // The post of an ISO-8859-1 page, decoded: "name: Ren\xE9" "e M\xFCller".
  LineCodecs codecs;
  EXPECT_EQ(DecodeForDisplay("name: Ren\xE9" "e M\xFCller", &codecs), u"name: Ren\u00e9e M\u00fcller");
  EXPECT_EQ(codecs, LineCodecs{LC::kWindows1252});
  // One bad byte makes the whole line Windows-1252, its UTF-8 pairs included.
  EXPECT_EQ(DecodeForDisplay("\xC3\xA9 \xE9"), u"\u00c3\u00a9 \u00e9");
  // The code page's own characters at 0x80..0x9F, every one of them, and the
  // five it leaves undefined as C1 controls.
  const char16_t expected[32] = {
      u'\u20ac', u'\u0081', u'\u201a', u'\u0192', u'\u201e', u'\u2026', u'\u2020', u'\u2021',  // 0x80
      u'\u02c6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008d', u'\u017d', u'\u008f',  // 0x88
      u'\u0090', u'\u2018', u'\u2019', u'\u201c', u'\u201d', u'\u2022', u'\u2013', u'\u2014',  // 0x90
      u'\u02dc', u'\u2122', u'\u0161', u'\u203a', u'\u0153', u'\u009d', u'\u017e', u'\u0178',  // 0x98
  };
  const LineCodecs cp1252{LC::kWindows1252};
  for (int b = 0x80; b < 0xA0; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::u16string c(1, expected[b - 0x80]);
    EXPECT_EQ(DecodeForDisplay(byte), c) << std::hex << b;
    // Typed into a Windows-1252 line, the character is written as that byte.
    EXPECT_EQ(EncodeFromDisplay(u"\u00e9" + c, &cp1252), "\xE9" + byte) << std::hex << b;
  }
  // NUL and a carriage return stay byte escapes, which the text area holds.
  EXPECT_EQ(DecodeForDisplay(std::string("\xE9\0\r", 3)), u"\u00e9\uF700\uF70D");
}

TEST(Codec, EveryByteValueIsShownAsOneCharacterAndComesBack) {
  for (int b = 0; b < 256; ++b) {
    if (b == '\n') continue;
    for (const std::string& line : {std::string(1, static_cast<char>(b)), "x" + std::string(1, static_cast<char>(b)) + "\xFF"}) {
      LineCodecs codecs;
      const std::u16string shown = DecodeForDisplay(line, &codecs);
      EXPECT_EQ(shown.size(), line.size()) << b;
      EXPECT_EQ(DisplayLength(line), shown.size()) << b;
      for (char16_t c : shown) {
        EXPECT_FALSE(c == u'\r' || c == 0 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1) << b;
        if (line.size() > 1) {  // the Windows-1252 line: every character fits it
          EXPECT_TRUE(FitsWindows1252(c)) << b;
        }
      }
      EXPECT_EQ(EncodeFromDisplay(shown, &codecs), line) << b;
    }
  }
}

TEST(Codec, BytesTheTextAreaCannotHoldAreShownOneByOne) {
  // In a UTF-8 line: a carriage return, NUL, a paragraph separator and a
  // character of the escape range itself.
  struct Case {
    std::string bytes;
    std::u16string shown;
  } cases[] = {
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

TEST(Codec, MixedDocumentsComeBackByteForByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string utf8Line = "name: Ren\xC3\xA9" "e \xE2\x82\xAC \xF0\x9F\x98\x80";
  const std::string latinLine = "name: Ren\xE9" "e M\xFCller \x80";
  const std::string mixed = utf8Line + "\n" + latinLine + "\n\n" + all + "\n" + utf8Line + "\r\n" + latinLine +
                            "\r\n\xF4\x90\x80\x80\xEF\xBF\xBF";
  for (const std::string& s : {all, mixed}) {
    LineCodecs codecs;
    const std::u16string shown = DecodeForDisplay(s, &codecs);
    EXPECT_EQ(EncodeFromDisplay(shown, &codecs), s);
    EXPECT_EQ(DisplayLength(s), shown.size());
  }
  LineCodecs codecs;
  EXPECT_EQ(DecodeForDisplay(utf8Line + "\n" + latinLine, &codecs),
            u"name: Ren\u00e9e \u20ac \U0001F600\nname: Ren\u00e9e M\u00fcller \u20ac");
  EXPECT_EQ(codecs, (LineCodecs{LC::kUtf8, LC::kWindows1252}));
}

TEST(Codec, AnEditedLineIsWrittenInItsCodePageWhenItFitsElseInUtf8) {
  const LineCodecs codecs{LC::kWindows1252, LC::kWindows1252, LC::kUtf8};
  // Line 1 gains "\u00fc" and a euro sign, both in Windows-1252; line 2 gains a
  // character that is not; line 3 was UTF-8; a fourth line is new.
  EXPECT_EQ(EncodeFromDisplay(u"Ren\u00e9e M\u00fcller \u20ac\u2029\u65e5 \u00e9\u2029\u00e9\u2029\u00e9", &codecs),
            "Ren\xE9" "e M\xFCller \x80\n\xE6\x97\xA5 \xC3\xA9\n\xC3\xA9\n\xC3\xA9");
  // A C1 control the code page has no byte for does not fit either.
  EXPECT_FALSE(FitsWindows1252(u'\u0085'));
  EXPECT_TRUE(FitsWindows1252(u'\u0081'));
  EXPECT_EQ(EncodeFromDisplay(u"\u0085", &codecs), "\xC2\x85");
}

TEST(Codec, TypedTextIsWrittenAsUtf8) {
  EXPECT_EQ(EncodeFromDisplay(u"\u00e9\u2029x"), "\xC3\xA9\nx");
  EXPECT_EQ(EncodeFromDisplay(u"\xD800"), "\xEF\xBF\xBD");  // a lone surrogate has no UTF-8 form
}

TEST(Codec, DisplayLengthCountsTheCharactersTheTextAreaHolds) {
  struct Case {
    std::string bytes;
    std::size_t length;
  } cases[] = {{"", 0},
               {"abc\r\n", 5},
               {"\xC3\xA9", 1},
               {"\xE9", 1},
               {"\xF0\x9F\x98\x80", 2},
               {"\xE2\x80\xA9", 3},
               {"\xC3\xA9\xE9", 3},                         // Windows-1252: one a byte
               {"\xC3\xA9\n\xC3\xA9\xE9\n\xE2\x82\xAC", 7}};  // each line on its own terms
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayLength(c.bytes), c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(DisplayLength(c.bytes), DecodeForDisplay(c.bytes).size());
  }
}

}  // namespace
}  // namespace korrimo
