// The text area as the user edits it: lines shown in the code page they came
// in and written back in it, and the editor's limit on typing and pasting.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include "core/editor/document.h"
#include "gui/app/editor_fixture.h"

namespace korrimo::test {
namespace {

class CodePageTest : public EditorTest {
 protected:
  // Saves the text through Save as into a new file and gives its bytes.
  std::string SavedBytes() {
    const std::string name = Path("saved" + std::to_string(++saves_) + ".txt");
    prompter.fileNames.push_back(name);
    File(MenuCommand::kSaveAs);
    return ReadBytes(name);
  }
  // Puts the caret at the end of line (0-based) and types there.
  void TypeAtEndOfLine(int line, const QString& text) {
    QTextCursor c(win->txtEdit()->document()->findBlockByNumber(line));
    c.movePosition(QTextCursor::EndOfBlock);
    win->txtEdit()->setTextCursor(c);
    TypeKeys(text);
  }
  // Types each character as a key of its own, as a keyboard layout that has
  // it gives it (Qt Test's key clicks take ASCII alone).
  void TypeKeys(const QString& text) {
    for (QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(win->txtEdit(), &press);
    }
  }
  int saves_ = 0;
};

TEST_F(CodePageTest, ALatin1PostReadsRightBesideUtf8AndAnUneditedDocumentSavesByteForByte) {
  // A digest of two browsers: one sent UTF-8, one sent ISO-8859-1; then every
  // byte value in lines, and a line of the code page's undefined bytes.
  const std::string digest = "name: Ren\xC3\xA9" "e M\xC3\xBCller\r\nname: Ren\xE9" "e M\xFCller\r\n" +
                             AllBytesInLines("\r\n") + "\x81\x8D\x8F\x90\x9D\r\n";
  WriteBytes(Path("digest.txt"), digest);
  OpenFile(Path("digest.txt"));
  QTextDocument* d = win->txtEdit()->document();
  EXPECT_EQ(d->findBlockByNumber(0).text(), QString::fromUtf8("name: Renée Müller"));
  EXPECT_EQ(d->findBlockByNumber(1).text(), QString::fromUtf8("name: Renée Müller"));
  EXPECT_EQ(d->findBlockByNumber(d->blockCount() - 2).text(), QString::fromUtf16(u"\u0081\u008d\u008f\u0090\u009d"));
  EXPECT_EQ(SavedBytes(), digest);
}

TEST_F(CodePageTest, AnEditedLineIsWrittenInItsCodePageWhenItsCharactersFitElseInUtf8) {
  WriteBytes(Path("post.txt"), "name: Ren\xE9" "e\r\ncity: K\xF6ln\r\nnote: \xC3\xA9t\xC3\xA9\r\n");
  OpenFile(Path("post.txt"));
  TypeAtEndOfLine(0, QString::fromUtf8(" Müller €"));
  EXPECT_EQ(SavedBytes(), "name: Ren\xE9" "e M\xFCller \x80\r\ncity: K\xF6ln\r\nnote: \xC3\xA9t\xC3\xA9\r\n");

  // A line split in two keeps the code page in both halves, and a line
  // joined to the one above takes the upper line's.
  QTextCursor c(win->txtEdit()->document()->findBlockByNumber(1));
  c.setPosition(c.position() + 7);  // after "city: K"
  win->txtEdit()->setTextCursor(c);
  QTest::keyClick(win->txtEdit(), Qt::Key_Return);
  EXPECT_EQ(SavedBytes(), "name: Ren\xE9" "e M\xFCller \x80\r\ncity: K\r\n\xF6ln\r\nnote: \xC3\xA9t\xC3\xA9\r\n");

  // A character the code page cannot hold makes that line UTF-8; a line that
  // was UTF-8 stays UTF-8 whatever is typed into it; a new line is UTF-8.
  TypeAtEndOfLine(2, QString::fromUtf8(" 日"));
  TypeAtEndOfLine(3, QString::fromUtf8(" ü"));
  TypeAtEndOfLine(4, QString::fromUtf8("ß"));
  EXPECT_EQ(SavedBytes(), "name: Ren\xE9" "e M\xFCller \x80\r\ncity: K\r\n\xC3\xB6ln \xE6\x97\xA5\r\nnote: \xC3\xA9t\xC3\xA9 \xC3\xBC\r\n\xC3\x9F\r\n");
  // Undoing all of it gives the file's bytes again.
  while (win->txtEdit()->document()->isUndoAvailable()) win->txtEdit()->undo();
  EXPECT_EQ(SavedBytes(), "name: Ren\xE9" "e\r\ncity: K\xF6ln\r\nnote: \xC3\xA9t\xC3\xA9\r\n");
}

class LimitTest : public CodePageTest {
 protected:
  static constexpr qsizetype kLimit = static_cast<qsizetype>(editor::kMaxDocumentChars);
  void SetUp() override {
    CodePageTest::SetUp();
    clipboard = QGuiApplication::clipboard();
  }
  // A text of n characters as the editor counts them: lines of 98 x's and
  // their line ends, then a shorter line of y's and its line end.
  static std::string TextOf(qsizetype n) {
    std::string s;
    while (static_cast<qsizetype>(s.size()) + 100 < n) s += std::string(98, 'x') + "\r\n";
    s += std::string(static_cast<std::size_t>(n) - s.size() - 2, 'y') + "\r\n";
    return s;
  }
  QClipboard* clipboard = nullptr;
};

TEST_F(LimitTest, PastingPastTheLimitIsRefusedAndTheTextStays) {
  const std::string before = TextOf(kLimit - 10);
  win->txtEdit()->SetText(before);
  win->txtEdit()->moveCursor(QTextCursor::End);
  // 9 characters and a line end: 11, one too many.
  clipboard->setText(QStringLiteral("123456789\n"));
  win->item(MenuCommand::kPaste)->trigger();
  EXPECT_EQ(prompter.Messages(), std::vector<std::string>{"More text than the editor can handle!"});
  EXPECT_EQ(Text(), before);
  // The text area's own paste (Shift+Insert, the context menu, a drop) is
  // refused the same way.
  win->txtEdit()->paste();
  EXPECT_EQ(prompter.Messages().size(), 2u);
  EXPECT_EQ(Text(), before);
  // Over a selection only the difference counts: replacing 1 character with
  // 11 fits exactly.
  Select(0, 1);
  win->item(MenuCommand::kPaste)->trigger();
  EXPECT_EQ(prompter.Messages().size(), 2u);
  EXPECT_EQ(win->txtEdit()->CharacterCount(), kLimit);
  // Typing at the limit is refused, the line end a Return would add too.
  Type(QStringLiteral("z"));
  QTest::keyClick(win->txtEdit(), Qt::Key_Return);
  EXPECT_EQ(prompter.Messages().size(), 4u);
  EXPECT_EQ(win->txtEdit()->CharacterCount(), kLimit);
  // A last line without a line end gains one when it is opened again, so
  // typing there counts it: after the last line end is deleted, one more
  // character does not fit either.
  QTest::keyClick(win->txtEdit(), Qt::Key_Backspace);
  Type(QStringLiteral("z"));
  EXPECT_EQ(prompter.Messages().size(), 5u);
  QTest::keyClick(win->txtEdit(), Qt::Key_Return);
  // Deleting is never refused, and makes room.
  win->txtEdit()->moveCursor(QTextCursor::Start);
  QTest::keyClick(win->txtEdit(), Qt::Key_Delete);
  TypeKeys(QStringLiteral("z"));
  EXPECT_EQ(prompter.Messages().size(), 5u);
  EXPECT_EQ(win->txtEdit()->CharacterCount(), kLimit);
  // What the editor holds, it opens again.
  prompter.fileNames.push_back(Path("full.txt"));
  File(MenuCommand::kSaveAs);
  prompter.shown.clear();
  File(MenuCommand::kNew);
  OpenFile(Path("full.txt"));
  EXPECT_TRUE(prompter.Messages().empty());
  EXPECT_EQ(win->txtEdit()->CharacterCount(), kLimit);
}

TEST_F(LimitTest, AfterAPasteTheCaretAndThePastedEndAreInView) {
  ShowWindow();
  win->txtEdit()->SetText(TextOf(2000));
  win->txtEdit()->moveCursor(QTextCursor::Start);
  QString lines;
  for (int i = 0; i < 100; ++i) lines += QStringLiteral("pasted line %1 ").arg(i) + QString(100, QLatin1Char('p')) + "\n";
  lines += QStringLiteral("the end");
  clipboard->setText(lines);
  win->item(MenuCommand::kPaste)->trigger();
  QTest::qWait(20);
  TextArea* t = win->txtEdit();
  EXPECT_TRUE(prompter.Messages().empty());
  EXPECT_EQ(t->textCursor().block().text(), QStringLiteral("the end") + QString(98, QLatin1Char('x')));
  EXPECT_EQ(t->textCursor().positionInBlock(), 7);
  EXPECT_GT(t->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(t->viewport()->rect().contains(t->cursorRect()));
}

}  // namespace
}  // namespace korrimo::test
