/*
 * Drives the prompter's real dialogs and checks both what they show and what the caller gets back.
 * A prompter call blocks in the dialog's own event loop, so a test first arms WhenModalOpens and
 * then makes the call; the callback inspects the open dialog and must also close it, or the call
 * would not return. What the callback sees is mostly carried out in captured locals and checked
 * once the call is back. The filter conversion is tested directly, without a dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QUrl>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "gui/app/frm_editor.h"
#include "gui/dialogs/qt_prompter.h"
#include "gui/platform/program_icon.h"
#include "support/gui_fixture.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

using test::WhenModalOpens;

// Runs fn on the modal dialog once it is open.
TEST(QtPrompter, MessageBoxesShowTheStyleAndGiveTheAnswerCodes) {
  AppContext ctx;
  QtPrompter p(ctx);
  // The style is a sum, as the rows show: 48 gives the warning icon, 32 the question icon, 4 swaps
  // OK for Yes and No, and 256 moves the default to No. So 52 is 48 + 4, and 292 is 256 + 32 + 4.
  // The answers are 1 for OK, 6 for Yes and 7 for No.
  struct Case {
    int style;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton press;
    int answer;
  } cases[] = {
      {0, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::NoButton, QMessageBox::Ok, 1},
      {48, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::NoButton, QMessageBox::Ok, 1},
      {52, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::Yes, 6},
      {292, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No, 7},
      {36, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::Yes, 6},
  };
  for (const auto& c : cases) {
    QString title, text;
    WhenModalOpens([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      title = box->windowTitle();
      text = box->text();
      EXPECT_EQ(box->icon(), c.icon) << c.style;
      EXPECT_EQ(box->standardButtons(), c.buttons) << c.style;
      // NoButton in a row means that the default is not checked, as for the boxes with OK alone.
      if (c.defaultButton != QMessageBox::NoButton) {
        EXPECT_EQ(box->defaultButton(), box->button(c.defaultButton)) << c.style;
      }
      box->button(c.press)->click();
    });
    // Only the row with style 292 passes a title of its own; the others expect the program's. The
    // CR LF in the text must arrive as a single line feed.
    EXPECT_EQ(p.MsgBox("line one\r\nline two", c.style, c.style == 292 ? "post editor" : ""), c.answer);
    EXPECT_EQ(title, c.style == 292 ? "post editor" : "KorrimoPost");
    EXPECT_EQ(text, "line one\nline two");
  }
}

TEST(QtPrompter, TheDetailStandsBelowTheTextAsPlainText) {
  AppContext ctx;
  QtPrompter p(ctx);
  // With a detail, the box shows it below the unchanged text, markup and all;
  // without one, there is no second text.
  for (const std::string& detail : {std::string("/home/u/<b>x</b>\r\nPermission denied"), std::string()}) {
    QString text, info;
    // Starts false, so the test also fails if the callback never gets to look at the box.
    bool plain = false;
    WhenModalOpens([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      text = box->text();
      info = box->informativeText();
      // Qt's internal name for the label, the only way to reach its text format. A box without the
      // label passes here; if a detail was due, the comparison of info below fails instead.
      auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
      plain = label == nullptr || (label->textFormat() == Qt::PlainText && label->isVisible() == !detail.empty());
      box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(p.MsgBox("auto!fuct: 75", msg::kOk, "", detail), msg::kAnswerOk);
    EXPECT_EQ(text, "auto!fuct: 75");
    EXPECT_EQ(info, detail.empty() ? QString() : QStringLiteral("/home/u/<b>x</b>\nPermission denied"));
    EXPECT_TRUE(plain);
  }
}

// Takes the URLs the program hands to the desktop, in place of the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  // Called by name through setUrlHandler, so it must stay a slot that takes one QUrl; that is why
  // the class needs Q_OBJECT and the .moc include at the end.
  void Open(const QUrl& url) { opened << url; }
};

TEST(QtPrompter, AFileMessageOffersToOpenTheFileOnTheDesktop) {
  AppContext ctx;
  QtPrompter p(ctx);
  UrlCatcher desktop;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "Open");
  // The order matters: opened is not cleared between the passes, so the OK pass must come first to
  // find it empty, and the second pass then finds exactly one URL.
  for (bool open : {false, true}) {
    QString info;
    WhenModalOpens([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      info = box->informativeText();
      auto* button = box->findChild<QPushButton*>(QStringLiteral("openInTextEditor"));
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->text(), QStringLiteral("Open in text editor"));
      // Pressing Enter must dismiss the message, not launch another program.
      EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Ok));
      (open ? static_cast<QAbstractButton*>(button) : box->button(QMessageBox::Ok))->click();
    });
    p.FileMessage("More messages than editor can handle!", "The digest is /posts/20_12_26.txt",
                  "/posts/20_12_26.txt");
    EXPECT_EQ(info, QStringLiteral("The digest is /posts/20_12_26.txt"));
    EXPECT_EQ(desktop.opened, open ? QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/posts/20_12_26.txt"))} : QList<QUrl>{});
  }
  // The handler is registered for the whole process, so it is taken back for the tests that
  // follow.
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// Without a program that opens the file (no launcher on the PATH), the user
// is told so in a box that names the file, after the first one closed.
TEST(QtPrompter, OpenInTextEditorThatStartsNothingSaysSo) {
  AppContext ctx;
  QtPrompter p(ctx);
  test::TempDir emptyPath;
  const QByteArray path = qgetenv("PATH");
  // A PATH holding just an empty directory makes the search for a launcher fail. It applies to the
  // whole process, hence the restore right after the call.
  qputenv("PATH", QByteArray::fromStdString(emptyPath.path()));
  QString second, secondInfo;
  WhenModalOpens([&](QWidget* w) {
    // Armed before the click, because the second box opens while FileMessage is still running and
    // would otherwise wait for a user.
    WhenModalOpens([&](QWidget* next) {
      auto* box = qobject_cast<QMessageBox*>(next);
      ASSERT_NE(box, nullptr);
      second = box->text();
      secondInfo = box->informativeText();
      box->button(QMessageBox::Ok)->click();
    });
    w->findChild<QPushButton*>(QStringLiteral("openInTextEditor"))->click();
  });
  p.FileMessage("More messages than editor can handle!", "The digest is /posts/20_12_26.txt", "/posts/20_12_26.txt");
  qputenv("PATH", path);
  EXPECT_EQ(second, QStringLiteral("No program opened the file."));
  EXPECT_TRUE(secondInfo.startsWith(QStringLiteral("The file is /posts/20_12_26.txt\n"))) << secondInfo.toStdString();
}

// Whether a window shows the program's icon.
bool HasProgramIcon(QWidget* w) {
  // Icons cannot be compared directly, so their 32-pixel renderings are. The null check comes
  // first because two missing icons would render alike and pass.
  return !w->windowIcon().isNull() &&
         w->windowIcon().pixmap(32).toImage() == ProgramIcon().pixmap(32).toImage();
}

TEST(QtPrompter, EscAndTheCloseButtonDoNothingOnABoxWithOnlyYesAndNo) {
  AppContext ctx;
  QtPrompter p(ctx);
  for (int style : {msg::kYesNoQuestion, msg::kYesNoExclamation}) {
    bool stillOpen = false;
    WhenModalOpens([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(HasProgramIcon(box));
      QTest::keyClick(box, Qt::Key_Escape);
      QTest::keyClick(box->button(QMessageBox::Yes), Qt::Key_Escape);  // from the focused button
      // close() returns false when the dialog refuses the close event.
      EXPECT_FALSE(box->close());
      EXPECT_FALSE(box->windowFlags() & Qt::WindowCloseButtonHint);
      // Lets queued events run, so that a close that was merely delayed would show in the next
      // check.
      QTest::qWait(20);
      stillOpen = box->isVisible() && QApplication::activeModalWidget() == box;
      box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(p.MsgBox("Save file?", style, ""), msg::kAnswerYes) << style;
    EXPECT_TRUE(stillOpen) << style;
  }
  // A box with only OK keeps Esc and its close button.
  for (bool byEsc : {true, false}) {
    WhenModalOpens([byEsc](QWidget* w) {
      EXPECT_TRUE(HasProgramIcon(w));
      if (byEsc) {
        QTest::keyClick(w, Qt::Key_Escape);
      } else {
        w->close();
      }
    });
    // With a single button, dismissing the box counts as pressing it.
    EXPECT_EQ(p.MsgBox("Invalid  filename", msg::kOk, ""), msg::kAnswerOk);
  }
}

TEST(QtPrompter, InputBoxGivesTheTextOrTheEmptyTextOnCancel) {
  AppContext ctx;
  QtPrompter p(ctx);
  WhenModalOpens([](QWidget* w) {
    auto* d = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Select Filter");
    EXPECT_EQ(d->labelText(), "Enter new filefilter");
    EXPECT_EQ(d->textValue(), "form*");
    d->setTextValue(" *.pos ");
    d->accept();
  });
  // The spaces on both sides must survive: the text is not trimmed.
  EXPECT_EQ(p.InputBox("Enter new filefilter", "Select Filter", "form*"), " *.pos ");
  // An unedited default comes back as its bytes, Windows-1252 ones too.
  WhenModalOpens([](QWidget* w) {
    EXPECT_TRUE(HasProgramIcon(w));
    EXPECT_EQ(qobject_cast<QInputDialog*>(w)->textValue(), QString::fromUtf8("f\u00fcr*"));
    qobject_cast<QInputDialog*>(w)->accept();
  });
  // The lone byte FC is shown as U+00FC, and must come back as that one byte, not as its UTF-8
  // form C3 BC.
  EXPECT_EQ(p.InputBox("Enter new filefilter", "Select Filter", "f\xFCr*"), "f\xFCr*");
  WhenModalOpens([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(p.InputBox("Enter new filefilter", "Select Filter", "form*"), "");
}

TEST(QtPrompter, FileDialogsShowTheDescriptionsAndPreselectTheFilter) {
  AppContext ctx;
  QtPrompter p(ctx);
  test::TempDir dir;
  const std::string doc = dir / "doc.txt";
  test::WriteBytes(doc, "x");
  for (FileDialogAction action : {FileDialogAction::kOpen, FileDialogAction::kSave}) {
    // Save offers the document's name in its folder; Open starts in its folder.
    const bool save = action == FileDialogAction::kSave;
    // The filter index counts from 1: 2 selects the Text Files pair, which the checks below
    // expect.
    const FileDialogOptions options{"All Files (*.*)|*.*|Text Files (*.txt)|*.txt|Batch Files (*.bat)|*.bat", 2,
                                    save ? doc : std::string(), save ? std::string() : dir.path()};
    WhenModalOpens([action, &dir, save](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(d, nullptr);
      EXPECT_TRUE(HasProgramIcon(d));
      // The dialog applies its preselected filter and file once it is up
      // (waited for, for 20 s at most; then what it has is checked).
      QElapsedTimer clock;
      clock.start();
      const auto applied = [d, save] {
        return d->selectedNameFilter() == "Text Files (*.txt)" &&
               (!save || (!d->selectedFiles().isEmpty() && QFileInfo(d->selectedFiles().first()).fileName() == "doc.txt"));
      };
      while (!applied() && clock.elapsed() < 20000) QTest::qWait(10);
      EXPECT_EQ(d->acceptMode(),
                action == FileDialogAction::kSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
      // The name filters carry the pattern twice, as in "Text Files (*.txt) (*.txt)"; this option
      // hides the last one, leaving the description as selectedNameFilter gives it.
      EXPECT_TRUE(d->testOption(QFileDialog::HideNameFilterDetails));
      EXPECT_TRUE(d->testOption(QFileDialog::DontConfirmOverwrite));
      EXPECT_EQ(d->selectedNameFilter(), "Text Files (*.txt)");
      EXPECT_EQ(d->directory().absolutePath().toStdString(), dir.path());
      if (save) {
        // Stops before first() is called on an empty list.
        ASSERT_FALSE(d->selectedFiles().isEmpty());
        EXPECT_EQ(QFileInfo(d->selectedFiles().first()).fileName(), "doc.txt");
      }
      d->reject();
    });
    // A rejected dialog gives no value at all, rather than an empty name.
    EXPECT_EQ(p.FileDialog(action, options), std::nullopt);
  }
}

TEST(QtPrompter, FileDialogFiltersAreDescriptionAndPatternPairs) {
  // Qt takes the patterns from the last parentheses, so each pattern is appended to its
  // description even where that already names it. The pattern *.* becomes *, since it would
  // otherwise ask for a dot in the name.
  EXPECT_EQ(QtNameFilters("All Files (*.*)|*.*|Text Files (*.txt)|*.txt|Batch Files (*.bat)|*.bat"),
            QStringList({"All Files (*.*) (*)", "Text Files (*.txt) (*.txt)", "Batch Files (*.bat) (*.bat)"}));
}

}  // namespace
}  // namespace korrimo

#include "qt_prompter_test.moc"
