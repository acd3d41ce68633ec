#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>

#include "core/menu/menu_table.h"
#include "gui/dialogs/qt_prompter.h"
#include "gui/platform/twips.h"
#include "support/gui_fixture.h"

namespace korrimo::test {
namespace {

// What start-up does to the program's state is the core's (tests/core/app);
// the window starts untitled and empty.
using StartUp = MainWindowTest;

TEST_F(StartUp, TheWindowStartsUntitledAndEmpty) {
  StartWindow();
  EXPECT_EQ(ctx.pm.CurrentFile, "noname");
  EXPECT_EQ(ctx.pm.TextChanged, 0);
  EXPECT_EQ(win->windowTitle(), "Korrimo Editor: Untitled");
  EXPECT_TRUE(win->txtEdit()->Text().empty());
  EXPECT_TRUE(prompter.shown.empty());
}

using MainWindow = MainWindowTest;

TEST_F(MainWindow, HasTheWholeMenuTree) {
  StartWindow();
  struct Item {
    const char* name;
    const char* caption;
    const char* shortcut;
    bool enabled;
  } items[] = {
      {"mnuFileNew", "&new", "Ctrl+N", true},         {"mnuFileOpen", "&open", "Ctrl+O", true},
      {"mnuFileSave", "sa&ve", "Ctrl+S", true},       {"mnuFileSaveAs", "&save as...", "", true},
      {"mnuFileClose", "&close", "Ctrl+W", false},    {"mnuFileQuit", "&quit", "Ctrl+Q", true},
      {"mnuEditCut", "cut", "Ctrl+X", true},          {"mnuEditCopy", "copy", "Ctrl+C", true},
      {"mnuEditPaste", "paste", "Ctrl+V", true},      {"mnuEditFind", "&find ...", "Ctrl+Shift+F", true},
      {"mnuEditFindNext", "find &next", "F3", true},
      {"mnuAuto", "&convert", "Ctrl+A", true},     {"mnuAutoDir", "formpost &dir ...", "Ctrl+D", true},
      {"mnufilter", "&file-filter", "Ctrl+F", true}, {"mnuAutoExport", "e&xport CSV ...", "", true},
      {"mnuAutoReply", "&reply", "Ctrl+R", true},    {"mnuabout", "&all about it", "F1", true},
  };
  for (const auto& it : items) {
    auto* a = win->findChild<QAction*>(it.name);
    ASSERT_NE(a, nullptr) << it.name;
    EXPECT_EQ(a->text(), it.caption);
    EXPECT_EQ(a->shortcut().toString(), it.shortcut) << it.name;
    EXPECT_EQ(a->isEnabled(), it.enabled) << it.name;
  }
  // A message names the key the menu shows for its command.
  QtPrompter messages(ctx);
  for (const Menu& m : MainMenus())
    for (const MenuItem& it : m.items) {
      if (it.command == MenuCommand::kNone) continue;
      auto* a = win->findChild<QAction*>(QString::fromUtf8(it.name));
      ASSERT_NE(a, nullptr) << it.name;
      EXPECT_EQ(QString::fromStdString(messages.MenuShortcut(it.command)), a->shortcut().toString()) << it.name;
    }
  EXPECT_EQ(messages.MenuPathAndShortcut("Auto", "formpost dir ...", MenuCommand::kAutoDir),
            "Auto \u25B8 formpost dir ..., Ctrl+D");
  EXPECT_EQ(messages.ShortcutHint(MenuCommand::kExportCsv), "");
  // The File menu in its order, the separator before "&quit".
  QStringList file;
  for (QAction* a : win->mnuFile()->actions())
    if (a != win->mnuFileArray0()) file << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(file, QStringList({"&new", "&open", "sa&ve", "&save as...", "&close", "-", "&quit"}));
  EXPECT_TRUE(win->mnuFileArray0()->isSeparator());
  EXPECT_FALSE(win->mnuFileArray0()->isVisible());
  QStringList autoItems;
  for (QAction* a : win->mnuAutotop()->actions()) autoItems << a->text();
  EXPECT_EQ(autoItems, QStringList({"&convert", "formpost &dir ...", "&file-filter", "e&xport CSV ...", "&reply",
                                    "&all about it"}));
  QStringList titles;
  for (QAction* a : win->menuBar()->actions()) titles << a->text();
  EXPECT_EQ(titles, QStringList({"&File", "&Edit", "&Auto"}));
  // The recent-files separator follows "&quit".
  auto acts = win->mnuFile()->actions();
  EXPECT_EQ(acts.indexOf(win->mnuFileArray0()), acts.indexOf(win->item(MenuCommand::kQuit)) + 1);
}

TEST_F(MainWindow, IsCentredAtItsOuterSizeAndTheTextAreaFillsTheClientAreaAtEverySize) {
  StartWindow();
  // Put in the corner first, so that the centred position found below must come from showing the
  // window.
  win->move(0, 0);
  ShowWindow();
  QRect screen = win->screen()->geometry();
  QRect frame = win->frameGeometry();
  // 7695 x 6780 twips at 96 dots an inch (1440 twips = 96 px, 15 twips = 1 px).
  ASSERT_EQ(win->screen()->logicalDotsPerInch(), 96.0);
  EXPECT_EQ(TwipsToPixels(1440), 96);
  EXPECT_EQ(TwipsToPixels(15), 1);
  EXPECT_EQ(PixelsToTwips(96), 1440);
  // 7695 / 15 = 513 and 6780 / 15 = 452. This is the frame with its title bar and borders, not the
  // client area.
  EXPECT_EQ(frame.width(), 513);
  EXPECT_EQ(frame.height(), 452);
  // Both halves are rounded down on their own, which matters as 513 is odd: on a screen 1920 wide
  // the left edge is 960 - 256 = 704, while half of the difference would be 703.
  EXPECT_EQ(frame.left(), screen.width() / 2 - frame.width() / 2);
  EXPECT_EQ(frame.top(), screen.height() / 2 - frame.height() / 2);

  win->txtEdit()->SetText("some text\r\n");
  // Larger, smaller and larger again, so the area has to shrink as well as grow.
  for (QSize size : {QSize(800, 600), QSize(200, 150), QSize(1000, 700)}) {
    win->resize(size);
    QApplication::processEvents();
    QRect area = win->txtEdit()->geometry();
    EXPECT_EQ(area.left(), 0);
    EXPECT_EQ(area.width(), win->width());
    // QRect::bottom() is top + height - 1, the last row inside. Hence the - 1 here and the + 1
    // below for the first row under the menu bar.
    EXPECT_EQ(area.bottom(), win->height() - 1);
    EXPECT_EQ(area.top(), win->menuBar()->geometry().bottom() + 1);
  }
  win->showMaximized();
  QApplication::processEvents();
  EXPECT_EQ(win->txtEdit()->width(), win->width());
  EXPECT_EQ(win->txtEdit()->Text(), "some text\r\n");
}

TEST_F(MainWindow, TheTextAreaHasNoWrapBothScrollBarsAndAWhiteBackground) {
  StartWindow();
  TextArea* t = win->txtEdit();
  EXPECT_EQ(t->objectName(), "txtEdit");
  EXPECT_EQ(t->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(t->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(t->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(t->palette().color(QPalette::Base), QColor(Qt::white));
  // QFontInfo describes the font that was really matched, where QFont would only repeat what was
  // asked for.
  EXPECT_TRUE(QFontInfo(t->font()).fixedPitch());
  // 8.25 points are 11 pixels at 96 dots an inch: 8.25 * 96 / 72.
  EXPECT_DOUBLE_EQ(t->font().pointSizeF(), 8.25);
}

TEST_F(MainWindow, EveryChangeOfTheTextMarksTheDocumentAsChanged) {
  StartWindow();
  ShowWindow();
  ASSERT_EQ(ctx.pm.TextChanged, 0);
  win->txtEdit()->setFocus();
  QTest::keyClick(win->txtEdit(), Qt::Key_Q);
  EXPECT_EQ(ctx.pm.TextChanged, 1);
  EXPECT_EQ(win->txtEdit()->Text(), "q");

  // The flag is cleared before each step, so each 1 comes from that step alone. Text set by the
  // program counts as a change too, so code that loads a document has to clear the flag after
  // SetText, not before.
  ctx.pm.TextChanged = 0;
  win->txtEdit()->SetText("set by the program");
  EXPECT_EQ(ctx.pm.TextChanged, 1);
  ctx.pm.TextChanged = 0;
  win->txtEdit()->selectAll();
  win->txtEdit()->SetSelText("replaced");
  EXPECT_EQ(ctx.pm.TextChanged, 1);
  ctx.pm.TextChanged = 0;
  QTest::keyClick(win->txtEdit(), Qt::Key_Backspace);
  EXPECT_EQ(ctx.pm.TextChanged, 1);
}

// Undo is the text area's own (Ctrl+Z and its context menu, with Select
// All): no menu item takes its key.
TEST_F(MainWindow, CtrlZUndoesTypingInTheTextArea) {
  StartWindow();
  ShowWindow();
  TextArea* t = win->txtEdit();
  t->SetText("start");
  t->setFocus();
  t->moveCursor(QTextCursor::End);
  QTest::keyClicks(t, QStringLiteral("typed"));
  ASSERT_EQ(t->Text(), "starttyped");
  QTest::keyClick(t, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(t->Text(), "start");
  EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(MainWindow, MenuShortcutsReachTheMenuEvenWhenTheTextAreaHasTheFocus) {
  StartWindow();
  ShowWindow();
  TextArea* t = win->txtEdit();
  t->SetText("abc");
  ctx.pm.TextChanged = 0;  // no save offer before the convert command
  prompter.fileNames = {std::nullopt};  // Ctrl+S of the untitled text: its save dialog, cancelled
  t->setFocus();
  QTextCursor c = t->textCursor();
  c.setPosition(1);
  t->setTextCursor(c);
  struct Key {
    QAction* action;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  } keys[] = {
      {win->mnuAuto(), Qt::Key_A, Qt::ControlModifier},
      {win->item(MenuCommand::kCut), Qt::Key_X, Qt::ControlModifier},
      {win->item(MenuCommand::kCopy), Qt::Key_C, Qt::ControlModifier},
      {win->item(MenuCommand::kPaste), Qt::Key_V, Qt::ControlModifier},
      {win->item(MenuCommand::kSave), Qt::Key_S, Qt::ControlModifier},
      {win->item(MenuCommand::kFind), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier},
  };
  for (const auto& k : keys) {
    QSignalSpy spy(k.action, &QAction::triggered);
    QTest::keyClick(t, k.key, k.mods);
    EXPECT_EQ(spy.count(), 1) << k.action->objectName().toStdString();
  }
  // Ctrl+A did not select all: the caret is where it was.
  EXPECT_EQ(t->textCursor().position(), 1);
  EXPECT_FALSE(t->textCursor().hasSelection());
}

TEST_F(MainWindow, EveryByteValueComesBackOutOfTheTextAreaUnchanged) {
  StartWindow();
  // Every byte value in lines, carriage return and line feed only as the
  // line ends (inside a line they would end it), then characters the text
  // area treats specially.
  std::string text = AllBytesInLines("\r\n");
  // QTextDocument::toPlainText gives a space for the nbsp and line feeds for U+2028 and U+2029, so
  // this line fails if Text() hands that result on unchanged.
  text += "\xC3\xA9\xC2\xA0 \xE2\x80\xA8|\xE2\x80\xA9|\xEF\xBF\xBC\r\n";  // e-acute, nbsp, U+2028, U+2029, U+FFFC
  win->txtEdit()->SetText(text);
  EXPECT_EQ(win->txtEdit()->Text(), text);
  // A lone carriage return inside the text is kept as a byte too.
  win->txtEdit()->SetText("a\rb\r\n");
  EXPECT_EQ(win->txtEdit()->Text(), "a\rb\r\n");
}

TEST_F(MainWindow, ClosingTheWindowEndsTheProgram) {
  StartWindow();
  ShowWindow();
  // The event loop ends when the window closes; the timer would end it with
  // another code if closing did not.
  QTimer::singleShot(0, win.get(), [this] { win->close(); });
  QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
  // 0 is the code of the normal end after the last window closes; 99 would mean that the five
  // seconds ran out.
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(win->isVisible());
}

}  // namespace
}  // namespace korrimo::test

#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include "gui/dialogs/form1.h"
#include "gui/dialogs/frm_about.h"
#include "gui/dialogs/qt_prompter.h"
#include "gui/platform/program_icon.h"

namespace korrimo::test {
namespace {

// The null check comes first because two empty icons would compare as equal images. QIcon has no
// comparison of its own, so both are drawn at 32 pixels and compared as images.
bool HasProgramIcon(const QWidget* w) {
  return !w->windowIcon().isNull() && w->windowIcon().pixmap(32).toImage() == ProgramIcon().pixmap(32).toImage();
}

TEST_F(MainWindow, EveryWindowCarriesTheProgramsIcon) {
  // The message of a start-up failure comes before the main window is shown.
  QtPrompter real(ctx);
  bool startUpBoxHasIcon = false;
  // Armed before MsgBox, which blocks until the Ok click here ends it. The result goes into a
  // variable of the test, as the box is gone once MsgBox returns.
  QTimer::singleShot(20, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    startUpBoxHasIcon = HasProgramIcon(box);
    qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
  });
  real.MsgBox("The settings file cannot be created.", msg::kOk, "");
  EXPECT_TRUE(startUpBoxHasIcon);

  StartWindow();
  EXPECT_TRUE(HasProgramIcon(win.get()));
  // The dialogs from here on are not shown; a window's icon can be read as soon as it is built.
  Form1 form(ctx, win.get());
  EXPECT_TRUE(HasProgramIcon(&form));
  frmAbout about(win.get());
  EXPECT_TRUE(HasProgramIcon(&about));
  QtProgress progress(win.get(), "Korrimo");
  EXPECT_TRUE(HasProgramIcon(progress.dialog()));
}

}  // namespace
}  // namespace korrimo::test
