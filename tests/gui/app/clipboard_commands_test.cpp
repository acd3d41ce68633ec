// The Edit menu: cut, copy and paste through the clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "gui/app/editor_fixture.h"

namespace korrimo::test {
namespace {

// Runs cut, copy and paste in the editor window and checks three things after them: the clipboard,
// the document's text and the TextChanged mark. SetUp puts "earlier" on the clipboard, so a
// command that empties it can be told from one that leaves it alone. Edit triggers a menu action
// directly, while OpenEditMenu only refreshes which actions are enabled; the last test goes
// through the keyboard instead. Filling the text area can itself set TextChanged, so tests that
// check the mark clear it after SetText and before the command.
class ClipboardCommandsTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    clipboard->setText(QStringLiteral("earlier"));
  }
  void Edit(MenuCommand command) { win->item(command)->trigger(); }
  // Opens the Edit menu as the user does, and closes it again.
  void OpenEditMenu() {
    // popup returns at once, unlike exec, so the menu can be hidden again on the next line.
    win->mnuEdit()->popup(win->mapToGlobal(QPoint(0, 0)));
    win->mnuEdit()->hide();
  }
  QClipboard* clipboard = nullptr;
};

TEST_F(ClipboardCommandsTest, OpeningTheMenuEnablesCutAndCopyOnlyWithASelection) {
  win->txtEdit()->SetText("abc");
  pm().TextChanged = 0;
  OpenEditMenu();
  EXPECT_FALSE(win->item(MenuCommand::kCut)->isEnabled());
  EXPECT_FALSE(win->item(MenuCommand::kCopy)->isEnabled());
  EXPECT_TRUE(win->item(MenuCommand::kPaste)->isEnabled());

  Select(1, 2);
  EXPECT_FALSE(win->item(MenuCommand::kCut)->isEnabled()) << "the states change only when the menu opens";
  OpenEditMenu();
  EXPECT_TRUE(win->item(MenuCommand::kCut)->isEnabled());
  EXPECT_TRUE(win->item(MenuCommand::kCopy)->isEnabled());
  EXPECT_TRUE(win->item(MenuCommand::kPaste)->isEnabled());
  EXPECT_EQ(pm().TextChanged, 0) << "opening the menu changes nothing";
}

TEST_F(ClipboardCommandsTest, CopyPutsTheSelectionOnTheClipboardAndMarksTheDocument) {
  win->txtEdit()->SetText("one\r\ntwo");
  pm().TextChanged = 0;
  Select(2, 6);
  Edit(MenuCommand::kCopy);
  // Positions count a line break as one character: in "one\r\ntwo" 2 is the "e", 3 the break, and
  // 4 and 5 are "tw". The clipboard gets a bare "\n", while the document keeps its "\r\n".
  EXPECT_EQ(clipboard->text(), QStringLiteral("e\ntw"));
  EXPECT_EQ(Text(), "one\r\ntwo");
  EXPECT_EQ(pm().TextChanged, 1);
}

TEST_F(ClipboardCommandsTest, CutMovesTheSelectionToTheClipboard) {
  win->txtEdit()->SetText("abcdef");
  pm().TextChanged = 0;
  Select(1, 3);
  Edit(MenuCommand::kCut);
  EXPECT_EQ(clipboard->text(), QStringLiteral("bc"));
  EXPECT_EQ(Text(), "adef");
  EXPECT_EQ(pm().TextChanged, 1);
}

TEST_F(ClipboardCommandsTest, CutOrCopyWithoutASelectionEmptiesTheClipboard) {
  for (MenuCommand index : {MenuCommand::kCut, MenuCommand::kCopy}) {
    win->txtEdit()->SetText("abc");
    pm().TextChanged = 0;
    // The text is put back in each round, because the cut of the first round has already emptied
    // the clipboard.
    clipboard->setText(QStringLiteral("earlier"));
    Select(1, 1);
    Edit(index);
    EXPECT_EQ(clipboard->text(), QString()) << static_cast<int>(index);
    EXPECT_EQ(Text(), "abc") << static_cast<int>(index);
    // The mark is set although the text stays the same.
    EXPECT_EQ(pm().TextChanged, 1) << static_cast<int>(index);
  }
}

TEST_F(ClipboardCommandsTest, PasteReplacesTheSelectionWithTheClipboardsText) {
  win->txtEdit()->SetText("abcdef");
  clipboard->setText(QStringLiteral("X\r\nY"));  // line breaks as another program may give them
  Select(1, 3);
  pm().TextChanged = 0;
  Edit(MenuCommand::kPaste);
  // Positions 1 to 3 hold "bc", which gives way to the pasted text with its "\r\n" kept.
  EXPECT_EQ(Text(), "aX\r\nYdef");
  EXPECT_EQ(pm().TextChanged, 1);

  // A clipboard without text pastes nothing over the selection.
  clipboard->setMimeData(new QMimeData);
  Select(0, 1);
  pm().TextChanged = 0;
  Edit(MenuCommand::kPaste);
  // The selected "a" is deleted all the same, and the document counts as changed.
  EXPECT_EQ(Text(), "X\r\nYdef");
  EXPECT_EQ(pm().TextChanged, 1);
}

TEST_F(ClipboardCommandsTest, BytesThatAreNotTextSurviveCopyAndPaste) {
  // A byte that is never valid in UTF-8, a control character, a lone carriage return and a valid
  // two-byte character.
  const std::string bytes = "a\xFF\x01\rb\xC3\xA9";
  win->txtEdit()->SetText(bytes);
  win->txtEdit()->selectAll();
  Edit(MenuCommand::kCopy);
  // Moving the caret drops the selection, so the paste appends a second copy; over the selection
  // it would leave just one.
  win->txtEdit()->moveCursor(QTextCursor::End);
  Edit(MenuCommand::kPaste);
  EXPECT_EQ(Text(), bytes + bytes);
}

TEST_F(ClipboardCommandsTest, TheShortcutKeysRunTheCommands) {
  ShowWindow();
  win->activateWindow();
  // Shortcuts reach only the active window, so the keys must wait for it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
  win->txtEdit()->setFocus();
  win->txtEdit()->SetText("abcdef");
  pm().TextChanged = 0;

  Select(0, 2);
  QTest::keyClick(win->txtEdit(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), QStringLiteral("ab"));
  EXPECT_EQ(pm().TextChanged, 1);

  Select(2, 4);
  QTest::keyClick(win->txtEdit(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), QStringLiteral("cd"));
  EXPECT_EQ(Text(), "abef");

  win->txtEdit()->moveCursor(QTextCursor::End);
  QTest::keyClick(win->txtEdit(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Text(), "abefcd");

  // Ctrl+X with nothing selected, before the menu was ever opened.
  Select(0, 0);
  QTest::keyClick(win->txtEdit(), Qt::Key_X, Qt::ControlModifier);
  // The clipboard held "cd" from the cut above, so finding it empty shows that the command ran.
  EXPECT_EQ(clipboard->text(), QString());
  EXPECT_EQ(Text(), "abefcd");
}

}  // namespace
}  // namespace korrimo::test
