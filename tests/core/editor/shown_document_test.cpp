#include "core/editor/shown_document.h"

#include <gtest/gtest.h>

#include "core/editor/document.h"
#include "support/scripted_prompter.h"

namespace korrimo::editor {
namespace {

constexpr auto kU = LineCodec::kUtf8;
constexpr auto kW = LineCodec::kWindows1252;

// Both widgets show a document byte for byte alike, but for their line
// breaks, and give every byte back.
TEST(ShownDocument, BothWidgetsShowTheBytesAlikeAndGiveThemBack) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string lf;  // the Qt text area's text
    LineCodecs codecs;
  } cases[] = {
      {"UTF-8 beside Latin-1", "Ren\xC3\xA9" "e\r\nRen\xE9" "e\r\n", u"Ren\u00E9e\nRen\u00E9e\n", {kU, kW, kU}},
      {"a lone CR and a NUL are bytes", std::string("a\rb\0c", 5) + "\r\n", u"a\uF70Db\uF700c\n", {kU, kU}},
      {"a lone LF is a line break", "a\nb", u"a\nb", {kU, kU}},
      {"no text", "", u"", {kU}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShownDocument qt(WidgetBreaks::kLf), win(WidgetBreaks::kCrLf);
    const std::u16string lf = qt.Show(c.bytes);
    const std::u16string crlf = win.Show(c.bytes);
    EXPECT_EQ(lf, c.lf);
    std::u16string expected;
    for (char16_t ch : c.lf) {
      if (ch == u'\n') expected.push_back(u'\r');
      expected.push_back(ch);
    }
    EXPECT_EQ(crlf, expected);
    EXPECT_EQ(qt.codePages(), c.codecs);
    EXPECT_EQ(win.codePages(), c.codecs);
    // Lone line feeds come back as the document's "\r\n".
    std::string back = c.bytes;
    if (back == "a\nb") back = "a\r\nb";
    EXPECT_EQ(qt.Bytes(lf), back);
    EXPECT_EQ(win.Bytes(crlf), back);
  }
}

TEST(ShownDocument, TheQtParagraphSeparatorAndAPastedLoneCarriageReturnBreakLines) {
  ShownDocument qt(WidgetBreaks::kLf), win(WidgetBreaks::kCrLf);
  qt.Show("x\r\ny\r\n");
  win.Show("x\r\ny\r\n");
  EXPECT_EQ(qt.Bytes(u"x\u2029y\u2029"), "x\r\ny\r\n");
  EXPECT_EQ(win.Bytes(u"x\ry\r\n"), "x\r\ny\r\n");
}

TEST(ShownDocument, EditedLinesKeepTheirCodePagesNewOnesTakeTheirsJoinedOnesGo) {
  // Lines 0 and 2 came in Windows-1252, 1 in UTF-8.
  ShownDocument doc(WidgetBreaks::kCrLf);
  doc.Show("K\xF6ln\r\nn\xC3\xA9\r\nM\xFC\r\n");
  ASSERT_EQ(doc.codePages(), (LineCodecs{kW, kU, kW, kU}));

  doc.Edited(0, 0, 2);  // line 0 split into three
  EXPECT_EQ(doc.codePages(), (LineCodecs{kW, kW, kW, kU, kW, kU}));
  doc.Edited(2, 2, 0);  // lines 3 and 4 joined into line 2
  EXPECT_EQ(doc.codePages(), (LineCodecs{kW, kW, kW, kU}));
  doc.Edited(3, 5, 0);  // more joined than there are: the last line stays
  EXPECT_EQ(doc.codePages(), (LineCodecs{kW, kW, kW, kU}));

  // A control that tells only the count of lines and the caret's line.
  doc.Follow(6, 4);  // two lines split from line 2, the caret on the last
  EXPECT_EQ(doc.codePages(), (LineCodecs{kW, kW, kW, kW, kW, kU}));
  doc.Follow(3, 0);  // three lines joined into line 0
  EXPECT_EQ(doc.codePages(), (LineCodecs{kW, kW, kU}));

  // The edited text is written in those code pages where it fits them.
  EXPECT_EQ(doc.Bytes(u"K\u00F6ln\r\n\u00FC\r\n\u65E5\r\n"), "K\xF6ln\r\n\xFC\r\n\xE6\x97\xA5\r\n");
  // And so is a selection that begins on line 1.
  EXPECT_EQ(doc.Bytes(u"\u00FC\r\n", 1), "\xFC\r\n");
}

TEST(ShownDocument, TheLimitCountsLineBreaksAsTwoAndTheLineEndALastLineGains) {
  ShownDocument qt(WidgetBreaks::kLf), win(WidgetBreaks::kCrLf);
  EXPECT_EQ(qt.CountedLength(u"ab\ncd\u2029"), 8u);
  EXPECT_EQ(win.CountedLength(u"ab\r\ncd\r\n"), 8u);
  EXPECT_TRUE(WithinDocumentLimit(kMaxDocumentChars, true));
  EXPECT_FALSE(WithinDocumentLimit(kMaxDocumentChars + 1, true));
  EXPECT_TRUE(WithinDocumentLimit(kMaxDocumentChars - 2, false));
  EXPECT_FALSE(WithinDocumentLimit(kMaxDocumentChars - 1, false));

  test::ScriptedPrompter ui;
  ReportTextTooLong(ui);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"More text than the editor can handle!"});
  EXPECT_EQ(ui.Nth(0).style, msg::kOk);
}

// Typing and pasting are counted as the text counts once it is saved and
// opened again: a line break is two characters, and a last line without a
// line end gains one.
TEST(ShownDocument, AnEditFitsWhenTheSavedTextWouldOpenAgain) {
  const auto x = [](std::size_t n) { return std::u16string(n, u'x'); };
  const std::size_t L = kMaxDocumentChars;
  struct Case {
    const char* what;
    WidgetBreaks breaks;
    std::u16string shown;
    std::size_t start, end;
    std::u16string inserted;
    bool fits;
  } cases[] = {
      {"a line break typed at the end fills it", WidgetBreaks::kCrLf, x(L - 4) + u"\r\n", L - 2, L - 2, u"\r\n", true},
      {"a character typed after the last line end gains one", WidgetBreaks::kCrLf, x(L - 4) + u"\r\n", L - 2, L - 2,
       u"z", false},
      {"a character typed before it does not", WidgetBreaks::kCrLf, x(L - 4) + u"\r\n", 0, 0, u"z", true},
      {"a last line without a line end counts one", WidgetBreaks::kCrLf, x(L - 4), L - 4, L - 4, u"zz", true},
      {"and one character more does not fit", WidgetBreaks::kCrLf, x(L - 4), L - 4, L - 4, u"zzz", false},
      {"over a selection only the difference counts", WidgetBreaks::kCrLf, x(L - 4) + u"\r\n", 0, 1, u"abc", true},
      {"one more than the difference does not fit", WidgetBreaks::kCrLf, x(L - 4) + u"\r\n", 0, 1, u"abcd", false},
      {"a selection at the end replaced by a line break", WidgetBreaks::kCrLf, x(L - 2), L - 3, L - 2, u"\r\n", true},
      {"a line feed in the Qt text area counts two", WidgetBreaks::kLf, x(L - 3) + u"\n", L - 2, L - 2, u"\n", false},
      {"a paragraph separator ends the last line", WidgetBreaks::kLf, x(L - 3) + u"\u2029", 0, 0, u"z", true},
      {"typed after it the last line gains one", WidgetBreaks::kLf, x(L - 3) + u"\n", L - 2, L - 2, u"z", false},
      {"the whole text replaced", WidgetBreaks::kLf, x(L), 0, L, u"a", true},
      {"taking text away always fits", WidgetBreaks::kLf, x(L), 0, 1, u"", true},
  };
  for (const Case& c : cases) {
    const ShownDocument doc(c.breaks);
    EXPECT_EQ(doc.EditFits(c.shown, c.start, c.end, c.inserted), c.fits) << c.what;
  }
}

// Line breaks from another program's clipboard are each one line end; the
// characters that stand for bytes that are no text give those bytes back.
TEST(ShownDocument, ClipboardTextBreaksLinesAtCrLfCrAndLf) {
  EXPECT_EQ(BytesOfClipboardText(u"a\r\nb\rc\nd"), "a\r\nb\r\nc\r\nd");
  EXPECT_EQ(BytesOfClipboardText(u"\u00E9\r\r\n"), "\xC3\xA9\r\n\r\n");
  EXPECT_EQ(BytesOfClipboardText(u"a\uF70Db"), "a\rb");
}

}  // namespace
}  // namespace korrimo::editor
