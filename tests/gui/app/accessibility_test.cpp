// What a screen reader announces: every control of the program's windows has
// an accessible name and a role, read through Qt's accessibility interface.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>

#include "gui/dialogs/form1.h"
#include "gui/dialogs/frm_about.h"
#include "gui/dialogs/qt_prompter.h"
#include "support/gui_fixture.h"

namespace korrimo::test {
namespace {

// Puts the program's windows before Qt's accessibility interface and compares what it reports with
// what a screen reader should say. Announce copies the answers for one object, Controls gathers
// the widgets of one window, and ExpectAllAnnounced applies the first to the result of the second.
// The tests open a window or dialog, check particular controls by exact name or role, and then
// sweep the whole window for anything left unnamed. Modal boxes get only the sweep, run from a
// timer while the box blocks its caller.
struct Announced {
  QString name;
  QString description;
  QAccessible::Role role = QAccessible::NoRole;
};

// An object without an accessible interface gives an empty name and NoRole, so a sweep reports it
// as a failed expectation instead of following a null pointer.
Announced Announce(QObject* o) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
  if (!a) return {};
  return {a->text(QAccessible::Name), a->text(QAccessible::Description), a->role()};
}

// The controls of a window: what the user reads, types into or presses.
std::vector<QWidget*> Controls(QWidget* window) {
  std::vector<QWidget*> out;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // The search is recursive and also finds child dialogs and popups with all they hold; their
    // window() is another one, so they are left out. isVisibleTo leaves out what is hidden within
    // this window, whether or not the window itself is on screen.
    if (w->window() != window || !w->isVisibleTo(window)) continue;
    // The casts go by base class, so a QPushButton counts as a button and a QListWidget as an item
    // view. The picture is picked by its object name, as its class need not be one of these.
    if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractItemView*>(w) || qobject_cast<QComboBox*>(w) ||
        qobject_cast<QLabel*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QProgressBar*>(w) ||
        w->objectName() == QLatin1String("Image1"))
      out.push_back(w);
  }
  return out;
}

// Every control has a name and a role of its kind.
void ExpectAllAnnounced(QWidget* window) {
  for (QWidget* w : Controls(window)) {
    const Announced a = Announce(w);
    const QString what = QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName();
    EXPECT_FALSE(a.name.trimmed().isEmpty()) << what.toStdString();
    EXPECT_NE(a.role, QAccessible::NoRole) << what.toStdString();
    // Client is what Qt reports for a plain QWidget, so a role other than NoRole is not enough.
    EXPECT_NE(a.role, QAccessible::Client) << what.toStdString() << " has no role of its own";
  }
}

class AccessibilityTest : public MainWindowTest {};

TEST_F(AccessibilityTest, TheMainWindowsTextAreaIsAnEditableTextWithAName) {
  StartWindow();
  ShowWindow();
  const Announced a = Announce(win->txtEdit());
  EXPECT_EQ(a.role, QAccessible::EditableText);
  EXPECT_EQ(a.name, QStringLiteral("Text"));
  ExpectAllAnnounced(win.get());
}

TEST_F(AccessibilityTest, TheAutoPathDialogsListsAreNamedAfterWhatTheyHold) {
  StartWindow();
  ctx.pm.AutoPath = appDir.path();
  Form1 f(ctx, win.get());
  f.Load();
  f.show();
  // Qt names a drop-down list by its shown entry on Linux (a screen reader
  // takes the kind from the description there) and by its name elsewhere.
#ifdef Q_OS_UNIX
  EXPECT_EQ(Announce(f.Drive1()).name, f.Drive1()->currentText());
  EXPECT_EQ(Announce(f.Drive1()).description, QStringLiteral("drive"));
#else
  EXPECT_EQ(Announce(f.Drive1()).name, QStringLiteral("drive"));
#endif
  EXPECT_EQ(Announce(f.Drive1()).role, QAccessible::ComboBox);
  EXPECT_EQ(Announce(f.Dir1()).name, QStringLiteral("directories"));
  EXPECT_EQ(Announce(f.Dir1()).role, QAccessible::Tree);
  EXPECT_EQ(Announce(f.File1()).name, QStringLiteral("files"));
  EXPECT_EQ(Announce(f.File1()).role, QAccessible::List);
  EXPECT_EQ(Announce(f.Command1()).name, QStringLiteral("ok"));
  EXPECT_EQ(Announce(f.Command1()).role, QAccessible::Button);
  // The shown auto-path is read with its label.
  EXPECT_EQ(Announce(f.Label(4)).name, QStringLiteral("auto-path: ") + f.Label(4)->text());
  ExpectAllAnnounced(&f);
}

TEST_F(AccessibilityTest, TheAboutPictureIsAGraphicWithADescription) {
  frmAbout about;
  about.show();
  QWidget* image = about.findChild<QWidget*>(QStringLiteral("Image1"));
  ASSERT_NE(image, nullptr);
  const Announced a = Announce(image);
  EXPECT_EQ(a.role, QAccessible::Graphic);
  EXPECT_FALSE(a.name.isEmpty());
  EXPECT_FALSE(a.description.isEmpty());
  ExpectAllAnnounced(&about);
}

TEST_F(AccessibilityTest, TheProgressDialogsFiguresAreAnnounced) {
  StartWindow();
  ShowWindow();
  QtProgress progress(win.get(), "Korrimo");
  QProgressDialog* d = progress.dialog();
  QTest::qWait(520);  // the dialog shows itself after half a second
  ASSERT_TRUE(progress.Report(3, 10, "formpost"));
  ASSERT_TRUE(d->isVisible());
  QProgressBar* bar = d->findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  const Announced a = Announce(bar);
  EXPECT_EQ(a.role, QAccessible::ProgressBar);
  EXPECT_EQ(a.name, QStringLiteral("converting 3 of 10 formpost"));
  // The figures are also read as numbers, apart from the name: Report(3, 10, ...) must give the
  // value 3 of a maximum of 10.
  QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(bar)->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->currentValue().toInt(), 3);
  EXPECT_EQ(value->maximumValue().toInt(), 10);
  ExpectAllAnnounced(d);
}

TEST_F(AccessibilityTest, MessageBoxesAndTheInputBoxAreAnnounced) {
  AppContext qtCtx;
  QtPrompter p(qtCtx);
  int checked = 0;
  auto whenOpen = [&](std::function<void(QWidget*)> fn) {
    // MsgBox and InputBox do not return until closed, so the check is queued beforehand and fires
    // inside their event loop. The lambda copies fn, because the parameter is gone by then, while
    // checked belongs to the test and outlives both calls.
    QTimer::singleShot(20, [&checked, fn] {
      QWidget* w = QApplication::activeModalWidget();
      ASSERT_NE(w, nullptr);
      ExpectAllAnnounced(w);
      ++checked;
      // This step has to close the window, or the call that opened it would keep waiting.
      fn(w);
    });
  };
  whenOpen([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click(); });
  p.MsgBox("Save file?", msg::kYesNoQuestion, "");
  whenOpen([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  p.InputBox("Enter new filefilter", "Select Filter", "form*");
  // A callback that finds no modal window returns before counting, so 2 means that both windows
  // were swept.
  EXPECT_EQ(checked, 2);
}

}  // namespace
}  // namespace korrimo::test
