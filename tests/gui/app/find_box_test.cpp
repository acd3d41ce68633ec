// Edit > find and find next through the real keys: each match selected in
// turn, the search going on from the top at the end and saying so, and
// "not found" said in the box.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextCursor>

#include "gui/app/find_box.h"
#include "gui/app/editor_fixture.h"

namespace korrimo::test {
namespace {

using FindBoxTest = EditorTest;

TEST_F(FindBoxTest, FindSelectsEachMatchInTurnAndGoesOnFromTheTop) {
  ShowWindow();
  win->txtEdit()->SetText("one two one\r\nthree One");
  QTest::keyClick(win->txtEdit(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  FindBox* box = win->findBox();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->isVisible());
  QTest::keyClicks(box->what(), QStringLiteral("one"));
  struct Step {
    int start, end;
    const char* said;
  };
  // Without match case "One" is found too; after the last the first again.
  const Step steps[] = {{0, 3, ""}, {8, 11, ""}, {18, 21, ""}, {0, 3, "passed the end: found from the top"}};
  for (const Step& s : steps) {
    QTest::keyClick(box->what(), Qt::Key_Return);  // the box's default button: find next
    const QTextCursor c = win->txtEdit()->textCursor();
    EXPECT_EQ(c.selectionStart(), s.start);
    EXPECT_EQ(c.selectionEnd(), s.end);
    EXPECT_EQ(box->status()->text().toStdString(), s.said) << s.start;
  }
  // F3 in the text area goes on with the same search.
  QTest::keyClick(win->txtEdit(), Qt::Key_F3);
  EXPECT_EQ(win->txtEdit()->textCursor().selectionStart(), 8);

  // With match case "One" is no match; "xyz" none at all: said in the box,
  // and the selection stays.
  box->matchCase()->setChecked(true);
  box->what()->setText(QStringLiteral("One"));
  QTest::keyClick(win->txtEdit(), Qt::Key_F3);
  EXPECT_EQ(win->txtEdit()->textCursor().selectionStart(), 18);
  QTest::keyClick(win->txtEdit(), Qt::Key_F3);
  EXPECT_EQ(win->txtEdit()->textCursor().selectionStart(), 18);
  EXPECT_EQ(box->status()->text(), QStringLiteral("passed the end: found from the top"));
  box->what()->setText(QStringLiteral("xyz"));
  QTest::keyClick(win->txtEdit(), Qt::Key_F3);
  EXPECT_EQ(box->status()->text(), QStringLiteral("not found"));
  EXPECT_EQ(win->txtEdit()->textCursor().selectionStart(), 18);
  EXPECT_EQ(win->txtEdit()->textCursor().selectionEnd(), 21);
  EXPECT_TRUE(prompter.shown.empty()) << "find asks nothing";
}

}  // namespace
}  // namespace korrimo::test
