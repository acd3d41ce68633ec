/*
 * Pins down how formpost text is decoded, at three levels. The digit arithmetic is checked on bare
 * character pairs, the decoder on strings in memory with its return code, and the file wrapper on
 * real files in a temporary folder with the prompts it raises. All the levels share one contract:
 * output is appended to what the caller already holds, and a failure keeps whatever was decoded
 * before the bad escape.
 */
#include "core/convert/formpost_decoder.h"

#include <gtest/gtest.h>

#include "core/platform/errors.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

// One row of the table; `what` is printed when the row fails, since the loop has no other trace of
// which input it was on.
struct DecodeCase {
  const char* what;
  std::string in;
  std::string out;  // what is appended
  int code;         // 0, or the failure's code
};

TEST(FormpostDecoder, TableOfInputs) {
  const DecodeCase cases[] = {
      {"blank", "a+b", "a b", 0},
      {"escape", "%41", "A", 0},
      {"byte above 127", "%E9", "\xE9", 0},
      {"escaped specials are plain", "%2B%26%3D%25", "+&=%", 0},
      {"escape of a digit-looking value", "%2541", "%41", 0},
      {"fields and values", "x=1&y=2", "x: 1\r\ny: 2", 0},
      {"every = is a colon", "a=b=c", "a: b: c", 0},
      {"line breaks pass through", "a=1\r\n", "a: 1\r\n", 0},
      {"lone LF and CR pass through", "a\nb\rc", "a\nb\rc", 0},
      {"bytes above 127 pass through", "n=M\xFCller", "n: M\xFCller", 0},
      {"empty", "", "", 0},
      {"NUL byte passes through", std::string("a\0b", 3), std::string("a\0b", 3), 0},
      {"%00 gives the NUL byte", "x%00y", std::string("x\0y", 3), 0},
      {"low digit G is 16", "%0G", "\x10", 0},
      // A code of 60 ("<") or less is a decimal digit, above it a letter.
      {"\":\" \";\" \"<\" are the digits 10 to 12", "%0:%0;%0<", "\x0A\x0B\x0C", 0},
      {"\"<\" is 12 as the high digit too", "%<<", "\xCC", 0},
      {"\"=\" is a letter digit worth 6", "%0=%=0", "\x06\x60", 0},
      {"lowercase low digit", "%2f", "/", 0},
      {"lowercase high digit", "%e9", "\xE9", 0},
      {"mixed case UTF-8", "Zo%c3%AB", "Zo\xC3\xAB", 0},
      {"largest value", "%FF", "\xFF", 0},
      {"high digit G is 256", "ab%G0cd", "ab", 5},
      {"letters beyond f", "ab%zz", "ab", 5},
      {"below zero", "q%!!", "q", 5},
      {"exactly -1 is below zero", "q%0/r", "q", 5},
      {"percent at the end", "x=1%", "x: 1", 5},
      {"one byte after the percent", "x%4", "x", 5},
      {"nothing after the failure", "a%G0b+c", "a", 5},
  };
  for (const auto& c : cases) {
    // The prefix proves that the decoder appends, on failure too: "ab%zz" must leave "prev|ab",
    // neither cleared nor rolled back.
    std::string out = "prev|";
    int code = DecodeFormpost(c.in, out);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(out, "prev|" + c.out) << c.what;
  }
}

// A pair is worth 16 * high + low and is not limited to a byte here; results such as 256 or -1 are
// what the decoder turns into code 5.
TEST(FormpostDecoder, HexPairValueFollowsTheDigitRule) {
  EXPECT_EQ(HexPairValue('4', '1'), 65);
  EXPECT_EQ(HexPairValue('G', '0'), 256);
  // Only a to f count as their capitals: z stays 122 - 55 = 67, so the pair gives 67 * 16 + 67 =
  // 1139, while 'a' below is 10 and gives 160 + 15 = 175.
  EXPECT_EQ(HexPairValue('z', 'z'), 1139);
  EXPECT_EQ(HexPairValue('a', 'F'), 175);
  // Bytes above 127 must count as unsigned; as a signed char this one would be -128 and take the
  // decimal branch.
  EXPECT_EQ(HexPairValue('\x80', '0'), 16 * (128 - 55));
  EXPECT_EQ(HexPairValue('!', '!'), 16 * (33 - 48) + (33 - 48));
  EXPECT_EQ(HexPairValue('<', '<'), 204);
  EXPECT_EQ(HexPairValue('=', '='), 102);
  EXPECT_EQ(HexPairValue('0', '/'), -1);
  EXPECT_EQ(HexPairValue('\0', '\0'), -816);
  EXPECT_EQ(HexPairValue('\xFF', '\xFF'), 3400);
}

class DecodeFileTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScriptedPrompter ui;
  PostModule pm;
};

TEST_F(DecodeFileTest, AppendsToWhatIsThereAndReportsNothingOnSuccess) {
  test::WriteBytes(dir / "formpost", "name=Ann&msg=Hi+there");
  test::WriteBytes(dir / "formpos1", "b=2");
  EXPECT_TRUE(DecodeFormpostFile(pm, ui, dir / "formpost"));
  EXPECT_TRUE(DecodeFormpostFile(pm, ui, dir / "formpos1"));
  // Nothing is put between two files: "there" runs straight into "b: 2", so any separator is the
  // caller's task.
  EXPECT_EQ(pm.DecodedText, "name: Ann\r\nmsg: Hi thereb: 2");
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(DecodeFileTest, FailuresShowTheirCodeAndKeepWhatWasDecoded) {
  test::WriteBytes(dir / "formpost", "ab%zzcd");
  pm.DecodedText.assign(1, 'x');  // GCC 12 warns falsely (-Wrestrict) on assigning a literal here
  EXPECT_FALSE(DecodeFormpostFile(pm, ui, dir / "formpost"));
  EXPECT_EQ(pm.DecodedText, "xab");

  // A file that can't be read adds nothing, so the text from the failed decode before it still
  // stands.
  EXPECT_FALSE(DecodeFormpostFile(pm, ui, dir / "missing"));
  EXPECT_EQ(pm.DecodedText, "xab");

  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.Nth(0).prompt, "drill@fuct: 5");
  EXPECT_EQ(ui.Nth(0).style, msg::kOk);
  EXPECT_EQ(ui.Nth(0).title, "");
  EXPECT_EQ(ui.Nth(1).prompt, "drill@fuct: 53");
  // Below each: what went wrong (and with which file), and that the file
  // stays for the next run.
  EXPECT_EQ(ui.Nth(0).detail.rfind("The file holds a % escape that is no character code", 0), 0u) << ui.Nth(0).detail;
  // `rfind` with position 0 matches only at the start, so this checks that the detail begins with
  // the file's path.
  EXPECT_EQ(ui.Nth(1).detail.rfind(dir / "missing" + "\n", 0), 0u) << ui.Nth(1).detail;
  for (const auto& s : ui.shown)
    EXPECT_NE(s.detail.find("the file stays in the auto-path for the next run"), std::string::npos) << s.detail;
}

}  // namespace
}  // namespace korrimo
