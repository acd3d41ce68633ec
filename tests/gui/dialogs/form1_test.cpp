// The auto-path dialog, driven through the main window's menu with real key
// and mouse events; its questions are answered by the scripted prompter.
#include "gui/dialogs/form1.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QMessageBox>
#include <QToolTip>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>

#include "core/dialogs/auto_path.h"
#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_writing.h"
#include "core/platform/paths.h"
#include "gui/dialogs/qt_prompter.h"
#include "gui/platform/fonts.h"
#include "gui/platform/twips.h"
#include "core/settings/settings.h"
#include "support/fault_hook_guard.h"
#include "support/gui_fixture.h"

namespace korrimo::test {
namespace {

// Runs body on the auto-path dialog as soon as it opens modally, then closes
// the dialog if body left it open.  Says what happened; stops watching when it
// goes out of scope.
class WhenDialogOpens {
 public:
  // The dialog runs its own event loop, so the call that opens it does not return until it is
  // closed. The body therefore runs from a timer inside that loop, and this object has to exist
  // before the dialog is opened.
  explicit WhenDialogOpens(std::function<void(Form1&)> body) : body_(std::move(body)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* f = qobject_cast<Form1*>(QApplication::activeModalWidget());
      // No modal window yet, or one of another class: keep polling every 5 ms.
      if (!f) return;
      // Stopped before the body runs, since the body may spin the event loop itself and a further
      // timeout would then start it a second time.
      timer_.stop();
      // Set before the body, so it stays true when a failed ASSERT leaves the body early. Such an
      // ASSERT returns from the lambda only, and the code below still closes the dialog.
      ran = true;
      body_(*f);
      if (f->isVisible()) {
        leftOpen = true;
        // Ends the dialog's event loop; without it the test would hang in the call that opened the
        // dialog.
        f->reject();
      }
    });
    timer_.start();
  }
  bool ran = false;       // the dialog opened and body ran on it
  bool leftOpen = false;  // body left it open

 private:
  std::function<void(Form1&)> body_;
  QTimer timer_;
};

std::vector<std::string> Texts(const QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

std::vector<std::string> Texts(DirListBox* dir) {
  std::vector<std::string> out;
  // The iterator goes depth first, a parent before its children, so the texts come in the order
  // the tree shows them when expanded.
  for (QTreeWidgetItemIterator it(dir); *it; ++it) out.push_back((*it)->text(0).toStdString());
  return out;
}

void DoubleClick(DirListBox* dir, const std::string& path) {
  QTreeWidgetItem* item = dir->ItemFor(path);
  // Returns from this helper only; the calling test goes on with the failure recorded.
  ASSERT_NE(item, nullptr) << path;
  // Through the window, as the window system delivers it: press, release,
  // press with double-click, release.
  QWidget* top = dir->window();
  // The item's rectangle is in viewport coordinates, while the event is sent to the top-level
  // window and needs the point in that window's coordinates.
  QPoint at = dir->viewport()->mapTo(top, dir->visualItemRect(item).center());
  QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, at);
}

void Click(DirListBox* dir, const std::string& path) {
  QTreeWidgetItem* item = dir->ItemFor(path);
  ASSERT_NE(item, nullptr) << path;
  // An item view takes its mouse events on the viewport, and visualItemRect uses the same
  // coordinates, so no mapping is needed here.
  QTest::mouseClick(dir->viewport(), Qt::LeftButton, {}, dir->visualItemRect(item).center());
}

// Alt and the key of a button's caption; the button then clicks itself after
// a short press animation, which is waited for (20 s at most).
void PressAccessKey(Form1& f, Qt::Key key) {
  // Shortcuts are delivered to the active window only.
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const auto pressed = [&f] {
    // Looks at all buttons instead of a given one, so the helper works for whichever button the
    // key belongs to.
    const QList<QAbstractButton*> buttons = f.findChildren<QAbstractButton*>();
    return std::any_of(buttons.begin(), buttons.end(), [](const QAbstractButton* b) { return b->isDown(); });
  };
  QTest::keyClick(&f, key, Qt::AltModifier);
  // The button is still held down by its animation right after the key, which is how a key that no
  // button took is told apart at once.
  ASSERT_TRUE(pressed()) << "no button took Alt+" << QKeySequence(key).toString().toStdString();
  QElapsedTimer clock;
  clock.start();
  while (pressed() && clock.elapsed() < 20000) QTest::qWait(10);
  // The click may have closed the form by now, and its buttons are still read here, so the form
  // has to outlive its closing until the body returns.
  ASSERT_FALSE(pressed()) << "the button of Alt+" << QKeySequence(key).toString().toStdString()
                          << " was still pressed after 20 s";
}

class Form1Test : public MainWindowTest {
 protected:
  // Builds the mail folder the auto-path points to, with two subfolders and four files, before the
  // window starts and reads the settings.
  void SetUp() override {
    mail = mailRoot / "mail";
    inbox = mail + "/inbox";
    ASSERT_EQ(::mkdir(mail.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(inbox.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((mail + "/archive").c_str(), 0755), 0);
    // Only formpost and formpos1 match the filter form*. The other two show whether a list ignores
    // the filter.
    for (const char* f : {"formpost", "formpos1", "12_12_96.txt", "notes"}) WriteBytes(mail + "/" + f, "x=1");
    WriteBytes(inbox + "/formpos7", "y=2");
    // Kept as a member so that a test can compare the file with it byte for byte and prove that
    // nothing was written.
    settings = "[settings]\r\npath=" + mail + "\r\nfilter=form*\r\n";
    WriteBytes(appDir / "korrimo.ini", settings);
    StartWindow();
    ShowWindow();
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
  }
  // Returns only after the dialog has closed, so a WhenDialogOpens has to be in place before the
  // call.
  void PressCtrlD() {
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    QTest::keyClick(win->txtEdit(), Qt::Key_D, Qt::ControlModifier);
  }
  std::string Ini() { return ReadBytes(appDir / "korrimo.ini"); }

  TempDir mailRoot;
  std::string mail, inbox, settings;
};

TEST_F(Form1Test, CtrlDOpensItAtTheAutoPathAsLaidOut) {
  WhenDialogOpens out([&](Form1& f) {
    EXPECT_EQ(f.windowTitle(), QStringLiteral("choose the auto-path"));
    Qt::WindowFlags fl = f.windowFlags();
    EXPECT_FALSE(fl & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(fl & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(fl & Qt::WindowCloseButtonHint);
    // Equal minimum and maximum sizes mean that the dialog cannot be resized.
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    // The frame counts here, title bar and border included. 1485 / 15 = 99, 1545 / 15 = 103, 5415
    // / 15 = 361 and 5790 / 15 = 386.
    EXPECT_EQ(f.frameGeometry(), TwipsRect(1485, 1545, 5415, 5790));
    // The same in pixels at 96 dots an inch, 15 twips a pixel.
    EXPECT_EQ(f.frameGeometry(), QRect(99, 103, 361, 386));
    EXPECT_EQ(f.font().family(), SansFont().family());

    // n is the number in the label's object name; l, t, w and h are left, top, width and height in
    // twips. Label4 is checked apart from these, as its text depends on the path.
    struct LabelCase {
      int n;
      const char* text;
      int l, t, w, h;
    } labels[] = {
        {1, "Choose the directory, where the formpost mail attachement files are stored. ", 240, 210, 4860, 435},
        {2,
         "This info is saved and acted upon in every later session. The convert-action will convert all "
         "formpost-files from this directory, stores them into one textfile and deletes them. ",
         210, 735, 4935, 645},
        {3, "The output textfile-name has the currend date and the suffix .txt - eg. : 12_12_96.txt", 210, 1470, 4635,
         495},
        {6, "The output textfile is then shown in the editor, so you dont have to save it. ", 210, 1995, 5055, 435},
        {5, "auto-path:", 210, 2520, 750, 225},
    };
    for (const auto& c : labels) {
      SCOPED_TRACE(c.n);
      QLabel* l = f.Label(c.n);
      EXPECT_EQ(l->objectName(), QStringLiteral("Label%1").arg(c.n));
      EXPECT_EQ(l->text().toStdString(), c.text);
      EXPECT_EQ(l->geometry(), TwipsRect(c.l, c.t, c.w, c.h));
      EXPECT_TRUE(l->wordWrap());
      // The wrapped text fits the label's height.
      EXPECT_LE(l->heightForWidth(l->width()), l->height());
    }
    EXPECT_EQ(f.Label(4)->geometry(), TwipsRect(1155, 2520, 4005, 225));
    EXPECT_EQ(f.Drive1()->geometry(), TwipsRect(240, 2835, 1695, 330));
    EXPECT_EQ(f.File1()->geometry(), TwipsRect(2205, 2835, 1635, 2760));
    EXPECT_EQ(f.Command1()->geometry(), TwipsRect(4080, 2880, 1035, 375));
    EXPECT_EQ(f.Dir1()->geometry(), TwipsRect(240, 3360, 1695, 2190));
    EXPECT_EQ(f.Command2()->geometry(), TwipsRect(4095, 3540, 1035, 375));
    EXPECT_EQ(f.Command1()->text(), QStringLiteral("&ok"));
    EXPECT_EQ(f.Command2()->text(), QStringLiteral("&cancel"));
    // A push button in a QDialog is autoDefault unless that is turned off, and Enter could then
    // click it while the directory list has the focus.
    EXPECT_FALSE(f.Command1()->isDefault() || f.Command1()->autoDefault());
    EXPECT_FALSE(f.Command2()->isDefault() || f.Command2()->autoDefault());

    // Opened at the auto-path: every file of it, whatever the filter.
    EXPECT_EQ(f.Dir1()->Path(), mail);
    EXPECT_EQ(f.FilePath(), mail);
    EXPECT_EQ(f.Label(4)->text().toStdString(), Label4Text(mail));
    // Sorted by name: digits come before letters, so formpos1 stands before formpost. Two of the
    // four names do not match form*.
    EXPECT_EQ(Texts(f.File1()), (std::vector<std::string>{"12_12_96.txt", "formpos1", "formpost", "notes"}));
    // The way up to the root, then the subdirectories.
    std::vector<std::string> want = {"/"};
    // Climbs from mail to the root and puts each name right behind "/", which pushes the deeper
    // ones down. For /tmp/x/mail it inserts mail, x and tmp in turn and ends with /, tmp, x, mail.
    for (std::string p = mail; p != "/"; p = ParentDirectory(p)) want.insert(want.begin() + 1, fs::BaseName(p));
    want.push_back("archive");
    want.push_back("inbox");
    EXPECT_EQ(Texts(f.Dir1()), want);
    EXPECT_EQ(DirListBox::ItemPath(f.Dir1()->currentItem()), mail);

    // Drive1 starts at the file system of the current directory.
    EXPECT_EQ(f.Drives().front(), "/");
    EXPECT_EQ(f.Drive1()->currentText().toStdString(), MountHolding(f.Drives(), fs::CurrentDirectory()));
  });
  PressCtrlD();
  EXPECT_TRUE(out.ran);
  // The body only looks, so the helper had to close the dialog, and that may neither ask a
  // question nor change the auto-path.
  EXPECT_TRUE(out.leftOpen);
  EXPECT_TRUE(prompter.shown.empty());
  EXPECT_EQ(ctx.pm.AutoPath, mail);
}

TEST_F(Form1Test, Label4ShowsPathsOfMoreThan35CharactersByTheirEnd) {
  // mailRoot is "/tmp/korrimo-test-XXXXXX" (24 characters) where the system's
  // temporary folder is /tmp.
  const std::string base = mailRoot.path();
  // A path of 35 characters needs a slash and at least one letter after base. With 33 characters
  // in base, 35 - 33 - 1 = 1 letter remains; with 34 there would be none.
  ASSERT_LT(base.size(), 34u);
  for (std::size_t len : {35u, 36u}) {
    SCOPED_TRACE(len);
    std::string dir = base + "/" + std::string(len - base.size() - 1, 'd');
    ASSERT_EQ(dir.size(), len);
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    // Set directly in memory; the dialog takes its starting directory from here each time it
    // opens.
    ctx.pm.AutoPath = dir;
    std::string shown, tip;
    WhenDialogOpens out([&](Form1& f) {
      shown = f.Label(4)->text().toStdString();
      tip = f.Label(4)->toolTip().toStdString();
    });
    win->mnuAutoDir()->trigger();
    ASSERT_TRUE(out.ran);
    // 35 characters are shown whole. Of 36 the first is dropped and the last 35 follow three dots,
    // which makes a label of 38 characters.
    EXPECT_EQ(shown, len == 35 ? dir : "..." + dir.substr(1));
    EXPECT_EQ(tip, dir);  // the whole path, also where the label cuts it
  }
}

TEST_F(Form1Test, OpeningADirectoryUpdatesTheListsSelectingDoesNot) {
  WhenDialogOpens out([&](Form1& f) {
    DirListBox* dir = f.Dir1();
    // Selecting by mouse or keyboard changes nothing.
    Click(dir, inbox);
    QTest::keyClick(dir, Qt::Key_Up);
    EXPECT_EQ(dir->Path(), mail);
    EXPECT_EQ(f.FilePath(), mail);
    EXPECT_EQ(f.Label(4)->text().toStdString(), Label4Text(mail));
    EXPECT_EQ(f.File1()->count(), 4);

    // A double-click opens it at once.
    DoubleClick(dir, inbox);
    EXPECT_EQ(dir->Path(), inbox);
    EXPECT_EQ(f.FilePath(), inbox);
    EXPECT_EQ(f.Label(4)->text().toStdString(), Label4Text(inbox));
    EXPECT_EQ(Texts(f.File1()), std::vector<std::string>{"formpos7"});
    // The root is the only top-level entry; a second one would mean that the new tree was added to
    // the old one.
    EXPECT_EQ(dir->topLevelItemCount(), 1);
    EXPECT_EQ(DirListBox::ItemPath(dir->currentItem()), inbox);

    // Enter opens the current entry: one up, by the way to the root.
    dir->setFocus();
    // inbox has no subdirectories and is the last entry, so one step up lands on its parent.
    QTest::keyClick(dir, Qt::Key_Up);
    ASSERT_EQ(DirListBox::ItemPath(dir->currentItem()), mail);
    QTest::keyClick(dir, Qt::Key_Return);
    EXPECT_EQ(dir->Path(), mail);
    EXPECT_EQ(f.File1()->count(), 4);
    // The root is reachable too.
    DoubleClick(dir, "/");
    EXPECT_EQ(dir->Path(), "/");
    EXPECT_EQ(f.Label(4)->text(), QStringLiteral("/"));

    // Escape is no cancel key, Enter no ok key.
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());
  });
  PressCtrlD();
  EXPECT_TRUE(out.ran);
  EXPECT_TRUE(out.leftOpen);
  EXPECT_TRUE(prompter.shown.empty());
  EXPECT_EQ(ctx.pm.AutoPath, mail);
  EXPECT_EQ(Ini(), settings);
}

TEST_F(Form1Test, OkAnsweredNoKeepsTheDialogOpenAndYesStoresThePath) {
  // Used up in order: No for the mouse click on ok, Yes for Alt+O.
  prompter.answers = {msg::kAnswerNo, msg::kAnswerYes};
  bool openAfterNo = false;
  std::string iniAfterNo, autoPathAfterNo, dirAfterNo;
  WhenDialogOpens out([&](Form1& f) {
    DoubleClick(f.Dir1(), inbox);
    QTest::mouseClick(f.Command1(), Qt::LeftButton);
    // These values are taken between the two answers, because the Yes has already changed them by
    // the time PressCtrlD returns.
    openAfterNo = f.isVisible();
    iniAfterNo = Ini();
    autoPathAfterNo = ctx.pm.AutoPath;
    dirAfterNo = f.Dir1()->Path();
    PressAccessKey(f, Qt::Key_O);
  });
  PressCtrlD();
  ASSERT_TRUE(out.ran);
  EXPECT_TRUE(openAfterNo);
  EXPECT_EQ(iniAfterNo, settings);
  EXPECT_EQ(autoPathAfterNo, mail);
  EXPECT_EQ(dirAfterNo, inbox);

  ASSERT_EQ(prompter.shown.size(), 2u);
  // Both questions are the same, since after the No the dialog still stands at inbox.
  for (const auto& s : prompter.shown) {
    EXPECT_EQ(s.prompt, "Should " + inbox + " be the new path for the formpost attachements?");
    EXPECT_EQ(s.style, 52);
    EXPECT_EQ(s.title, "New auto-path");
  }
  EXPECT_FALSE(out.leftOpen);
  EXPECT_EQ(ctx.pm.AutoPath, inbox);
  EXPECT_EQ(ctx.pm.FileFilter, "form*");
  // The rewrite replaces the path, keeps the filter and drops the section header, which has no
  // equals sign.
  EXPECT_EQ(Ini(), "path=" + inbox + "\r\nfilter=form*\r\n");
  EXPECT_FALSE(Exists(appDir / "tifile.txt"));
}

TEST_F(Form1Test, ANameThatIsNotUtf8IsStoredByteForByte) {
  // The single byte E9 is no valid UTF-8. A path taken from the displayed text would carry a
  // replacement character and name no existing directory, so the bytes have to travel beside the
  // text.
  const std::string latin1 = mail + "/caf\xE9";
  ASSERT_EQ(::mkdir(latin1.c_str(), 0755), 0);
  WriteBytes(latin1 + "/formpos\xFC", "");
  prompter.answers = {msg::kAnswerYes};
  WhenDialogOpens out([&](Form1& f) {
    DoubleClick(f.Dir1(), latin1);
    // If this fails, ok is not clicked, and leftOpen below reports it as well.
    ASSERT_EQ(f.File1()->count(), 1);
    QTest::mouseClick(f.Command1(), Qt::LeftButton);
  });
  PressCtrlD();
  ASSERT_TRUE(out.ran);
  EXPECT_FALSE(out.leftOpen);
  EXPECT_EQ(prompter.Messages(),
            std::vector<std::string>{"Should " + latin1 + " be the new path for the formpost attachements?"});
  EXPECT_EQ(ctx.pm.AutoPath, latin1);
  EXPECT_EQ(Ini(), "path=" + latin1 + "\r\nfilter=form*\r\n");
}

TEST_F(Form1Test, CancelOrCloseAfterBrowsingChangesNothingAndTheNextOpeningStartsAgain) {
  // The cancel button by mouse, the same button by its access key, and the window's close.
  const std::function<void(Form1&)> ways[] = {
      [](Form1& f) { QTest::mouseClick(f.Command2(), Qt::LeftButton); }, [](Form1& f) { PressAccessKey(f, Qt::Key_C); },
      [](Form1& f) { f.close(); },  // what the title bar's close button does
  };
  for (std::size_t i = 0; i < std::size(ways); ++i) {
    SCOPED_TRACE(i);
    std::string startedAt;
    WhenDialogOpens out([&](Form1& f) {
      // Read before browsing: from the second pass on it shows that the folder opened last time
      // was not remembered.
      startedAt = f.Dir1()->Path();
      DoubleClick(f.Dir1(), inbox);
      ways[i](f);
    });
    PressCtrlD();
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(startedAt, mail);
    EXPECT_FALSE(out.leftOpen);
    EXPECT_EQ(ctx.pm.AutoPath, mail);
    EXPECT_EQ(Ini(), settings);
  }
  EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(Form1Test, AnAutoPathThatIsGoneOpensAtTheNearestDirectoryAbove) {
  TempDir home;
  const char* oldHome = std::getenv("HOME");
  // A copy, because the pointer from getenv need not stay valid once setenv has run. Afterwards
  // oldHome only tells whether HOME was set.
  std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.path().c_str(), 1);
  struct Case {
    // The first path climbs over two missing names to mail; the second is a file, so its parent
    // serves; the empty one opens at HOME. An empty why means that no message is expected.
    std::string autoPath, opensAt, why;
  } cases[] = {
      {mail + "/gone/deeper", mail, "No such folder."},
      {mail + "/notes", mail, "It is no folder."},  // a file
      {"", home.path(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.autoPath);
    // The prompter keeps what it has shown across the cases, and the checks below compare the
    // whole list.
    prompter.shown.clear();
    ctx.pm.AutoPath = c.autoPath;
    std::string at, label;
    WhenDialogOpens out([&](Form1& f) {
      at = f.Dir1()->Path();
      label = f.Label(4)->text().toStdString();
    });
    win->mnuAutoDir()->trigger();
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(at, c.opensAt);
    EXPECT_EQ(label, Label4Text(c.opensAt));
    // Opening elsewhere is for display only: the missing path stays the auto-path until ok is
    // confirmed.
    EXPECT_EQ(ctx.pm.AutoPath, c.autoPath);
    // A path that is gone is named, with why and what to do below it; no
    // auto-path set is nothing to report.
    if (c.why.empty()) {
      EXPECT_TRUE(prompter.shown.empty());
    } else {
      ASSERT_EQ(prompter.Messages(), std::vector<std::string>{"The auto-path " + c.autoPath + " is not there."});
      EXPECT_EQ(prompter.Nth(0).detail, c.why + "\nThe lists show " + c.opensAt +
                                              ". Choose the folder where the formpost files are stored and press ok.");
    }
  }
  // A HOME that was not set is removed again, as unset and empty are different states.
  if (oldHome)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");
  EXPECT_EQ(Ini(), settings);
}

TEST_F(Form1Test, ADirectoryThatCannotBeReadLeavesTheListsAndSaysSo) {
  // Only the listing of inbox fails. Taking away the permission bits would not do in a run as
  // root, which is not bound by them.
  FaultHookGuard faults(
      [&](fs::SysOp op, const std::string& p) { return op == fs::SysOp::kList && p == inbox ? EACCES : 0; });
  WhenDialogOpens out([&](Form1& f) {
    DoubleClick(f.Dir1(), inbox);
    // The path, the files and the label have to stay together at mail; none of them may move
    // before the new directory has been read.
    EXPECT_EQ(f.Dir1()->Path(), mail);
    EXPECT_EQ(f.FilePath(), mail);
    EXPECT_EQ(f.File1()->count(), 4);
    EXPECT_EQ(f.Label(4)->text().toStdString(), Label4Text(mail));
    EXPECT_TRUE(f.isVisible());
  });
  PressCtrlD();
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(prompter.Messages(),
            std::vector<std::string>{"The directory " + inbox + " cannot be read: permission denied (70)."});
}

TEST_F(Form1Test, PickingAFileSystemShowsItsTopOrTheCurrentDirectory) {
  const std::string cwd = fs::CurrentDirectory();
  WhenDialogOpens out([&](Form1& f) {
    QComboBox* drive = f.Drive1();
    const int start = drive->currentIndex();
    // GTEST_SKIP returns from the lambda only. The helper then closes the dialog and the checks
    // after PressCtrlD still run.
    if (drive->count() < 2) GTEST_SKIP() << "only one file system is mounted";
    const bool down = start + 1 < drive->count();
    // Takes the next entry, or the one before it when the start is the last. With two entries and
    // start 1, other is 0 and the key is Up.
    const int other = down ? start + 1 : start - 1;
    const std::string otherMount = f.Drives()[static_cast<std::size_t>(other)];
    try {
      // Tried without the fault first, so that a file system this user cannot read is skipped and
      // not taken for a failure of the dialog.
      ReadDirectoryContents(otherMount);
    } catch (const RuntimeError&) {
      GTEST_SKIP() << otherMount << " cannot be read here";
    }
    drive->setFocus();

    // One that cannot be read: the lists stay, Drive1 goes back.
    FaultHookGuard faults(
        [&](fs::SysOp op, const std::string& p) { return op == fs::SysOp::kList && p == otherMount ? EIO : 0; });
    // A closed combo box with the focus changes its entry on the arrow keys, as a user's pick
    // would.
    QTest::keyClick(drive, down ? Qt::Key_Down : Qt::Key_Up);
    faults.Clear();
    EXPECT_EQ(drive->currentIndex(), start);
    // Putting Drive1 back must not count as a pick, or the lists would move to the current
    // directory instead of staying at mail.
    EXPECT_EQ(f.Dir1()->Path(), mail);
    EXPECT_EQ(f.File1()->count(), 4);
    ASSERT_EQ(prompter.Messages().size(), 1u);
    EXPECT_EQ(prompter.Message(0), "The file system " + otherMount +
                                          " cannot be read: device I/O error (57). The lists still show " + mail + ".");

    // Another one shows its top directory ...
    QTest::keyClick(drive, down ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(drive->currentIndex(), other);
    EXPECT_EQ(f.Dir1()->Path(), otherMount);
    EXPECT_EQ(f.FilePath(), otherMount);
    // ... and the one of the current directory that directory.
    QTest::keyClick(drive, down ? Qt::Key_Up : Qt::Key_Down);
    EXPECT_EQ(drive->currentIndex(), start);
    // Neither the top of that file system nor mail, where the dialog was opened.
    EXPECT_EQ(f.Dir1()->Path(), cwd);
    EXPECT_EQ(f.Label(4)->text().toStdString(), Label4Text(cwd));
  });
  PressCtrlD();
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(ctx.pm.AutoPath, mail);
}

TEST_F(Form1Test, FailuresOfTheSettingsWriteOnOk) {
  const std::string temp = appDir / "tifile.txt";
  struct Case {
    const char* what;
    // removeIni makes ok create the settings file anew; staysOpen tells whether the dialog is
    // still there after the failure.
    bool removeIni;
    fs::SysOp op;
    std::string path;
    int errnum;
    std::string message;
    bool staysOpen;
  } cases[] = {
      // The settings file is gone and the default one cannot be created.
      {"default file", true, fs::SysOp::kOpen, temp, EROFS, " 75", true},
      // WriteSetting reports its own failure and the dialog closes.
      {"rename", false, fs::SysOp::kRename, appDir / "korrimo.ini", EACCES, "pull@err=70", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written afresh for each case, because the first one deletes it.
    WriteBytes(appDir / "korrimo.ini", settings);
    if (c.removeIni) fs::DeleteFile(appDir / "korrimo.ini");
    ctx.pm.AutoPath = mail;
    prompter.shown.clear();
    prompter.answers = {msg::kAnswerYes};
    // Where the case names the temporary file, other names that IsSaveTemp accepts fail too; the
    // rename case needs the exact path.
    FaultHookGuard faults([&](fs::SysOp op, const std::string& p) { return op == c.op && (p == c.path || (c.path == temp && IsSaveTemp(p))) ? c.errnum : 0; });
    bool openAfterOk = false;
    WhenDialogOpens out([&](Form1& f) {
      DoubleClick(f.Dir1(), inbox);
      QTest::mouseClick(f.Command1(), Qt::LeftButton);
      // The click returns after the question and the write are done, so this is the state the
      // failure left behind.
      openAfterOk = f.isVisible();
    });
    PressCtrlD();
    faults.Clear();
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(openAfterOk, c.staysOpen);
    // The new path holds in memory in both cases, although it was not stored.
    EXPECT_EQ(ctx.pm.AutoPath, inbox);
    // Message 0 is the question about the new path, message 1 the failure.
    ASSERT_EQ(prompter.Messages().size(), 2u);
    EXPECT_EQ(prompter.Message(1), c.message);
    EXPECT_EQ(prompter.Nth(1).style, 0);
    EXPECT_EQ(prompter.Nth(1).title, "");
    // A failed rename leaves the old file as it was. Where the file was removed first, there is no
    // old text to compare with.
    if (!c.removeIni) {
      EXPECT_EQ(Ini(), settings);
    }
  }
}

}  // namespace
}  // namespace korrimo::test

namespace korrimo::test {
namespace {

// The tooltip a list shows when the mouse rests at a point of its viewport;
// empty when it shows none.
QString ToolTipAt(QWidget* viewport, QPoint at) {
  QToolTip::hideText();  // hidden after a short delay
  // Waits up to 100 times 10 ms; a tooltip still fading from the call before would be taken for
  // this one's.
  for (int i = 0; i < 100 && QToolTip::isVisible(); ++i) QTest::qWait(10);
  QHelpEvent e(QEvent::ToolTip, at, viewport->mapToGlobal(at));
  // sendEvent returns after the widget has handled the event, so the tooltip can be read at once.
  QApplication::sendEvent(viewport, &e);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

TEST_F(Form1Test, NamesTheListsCutOffShowWholeAsTooltips) {
  const std::string longFile = "a-submission-with-a-name-far-too-long-for-the-list";
  const std::string longDir = "a-folder-with-a-name-far-too-long-for-the-list";
  WriteBytes(mail + "/" + longFile, "x=1");
  ASSERT_EQ(::mkdir((mail + "/" + longDir).c_str(), 0755), 0);
  WhenDialogOpens out([&](Form1& f) {
    QListWidget* files = f.File1();
    // value(0) gives a null pointer when nothing matches, which the ASSERT below relies on.
    auto item = [&](const std::string& name) { return files->findItems(QString::fromStdString(name), Qt::MatchExactly).value(0); };
    ASSERT_NE(item(longFile), nullptr);
    EXPECT_EQ(ToolTipAt(files->viewport(), files->visualItemRect(item(longFile)).center()), QString::fromStdString(longFile));
    EXPECT_EQ(ToolTipAt(files->viewport(), files->visualItemRect(item("notes")).center()), QString());
    DirListBox* dirs = f.Dir1();
    QTreeWidgetItem* longItem = dirs->ItemFor(mail + "/" + longDir);
    ASSERT_NE(longItem, nullptr);
    // The tooltip gives the name as the list has it, not the whole path.
    EXPECT_EQ(ToolTipAt(dirs->viewport(), dirs->visualItemRect(longItem).center()), QString::fromStdString(longDir));
    EXPECT_EQ(ToolTipAt(dirs->viewport(), dirs->visualItemRect(dirs->ItemFor("/")).center()), QString());
    // The shown drive: whole where it fits, else as a tooltip.
    QComboBox* drive = f.Drive1();
    const bool fits = drive->fontMetrics().horizontalAdvance(drive->currentText()) < drive->width() / 2;
    EXPECT_EQ(ToolTipAt(drive, drive->rect().center()), fits ? QString() : drive->currentText());
    drive->addItem(QString::fromStdString("/media/" + longDir));
    drive->setCurrentIndex(drive->count() - 1);
    EXPECT_EQ(ToolTipAt(drive, drive->rect().center()), QString::fromStdString("/media/" + longDir));
    QToolTip::hideText();
  });
  PressCtrlD();
  EXPECT_TRUE(out.ran);
}

TEST_F(Form1Test, TabGoesThroughTheControlsInReadingOrder) {
  std::vector<std::string> order;
  WhenDialogOpens out([&](Form1& f) {
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.Drive1()->setFocus();
    // Five controls but six rounds: the name is noted before Tab is pressed, so the sixth shows
    // that the order wraps round to Drive1.
    for (int i = 0; i < 6; ++i) {
      QWidget* focus = f.focusWidget();
      ASSERT_NE(focus, nullptr);
      order.push_back(focus->objectName().toStdString());
      QTest::keyClick(focus, Qt::Key_Tab);
    }
  });
  PressCtrlD();
  EXPECT_EQ(order, (std::vector<std::string>{"Drive1", "Dir1", "File1", "Command1", "Command2", "Drive1"}));
}

TEST_F(Form1Test, TheNewAutoPathQuestionIsCentredOnTheDialog) {
  // The scripted prompter draws no box, so a real one is put in its place. Its parent is the main
  // window, yet the box has to belong to the dialog.
  QtPrompter real(ctx);
  real.SetParent(win.get());
  ctx.ui = &real;
  QPoint boxCentre, dialogCentre;
  QWidget* boxParent = nullptr;
  // Kept for its address only, to compare with the box's parent. The positions are read while both
  // windows are open.
  Form1* dialog = nullptr;
  WhenDialogOpens out([&](Form1& f) {
    dialog = &f;
    // Set up before the click below, which blocks in the message box's own event loop; the timer
    // fires inside that loop and answers the box.
    QTimer::singleShot(50, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
      EXPECT_EQ(box->windowTitle(), QStringLiteral("New auto-path"));
      boxParent = box->parentWidget();
      boxCentre = box->frameGeometry().center();
      dialogCentre = f.frameGeometry().center();
      // No leaves the dialog open and the auto-path alone; the helper then closes it.
      box->button(QMessageBox::No)->click();
    });
    f.Command1()->click();
  });
  PressCtrlD();
  // Put back before real goes out of scope, or ctx.ui would point to a destroyed prompter.
  ctx.ui = &prompter;
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(boxParent, dialog);
  // Centres are whole pixels, so odd and even sizes can differ by one in each direction.
  EXPECT_LE((boxCentre - dialogCentre).manhattanLength(), 2) << boxCentre.x() << "," << boxCentre.y() << " vs "
                                                             << dialogCentre.x() << "," << dialogCentre.y();
}

}  // namespace
}  // namespace korrimo::test
