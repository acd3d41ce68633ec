#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <filesystem>

#include "core/platform/directories.h"
#include "core/editor/document_commands.h"
#include "core/platform/paths.h"
#include "gui/app/frm_editor.h"
#include "core/app/program_folders.h"
#include "core/convert/digest.h"
#include "support/gui_fixture.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

using test::Exists;
using test::ReadBytes;
using test::WriteBytes;

const std::filesystem::path kSamples = KORRIMO_SAMPLES_DIR;
// Posts that Chromium sent for the same form on an ISO-8859-1 page and on a
// UTF-8 page (tests/fixtures/browser/make-browser-posts).
const std::filesystem::path kBrowserPosts = std::filesystem::path(KORRIMO_TEST_FIXTURES_DIR) / "browser";

class ConvertCommandTest : public test::MainWindowTest {
 protected:
  void SetUp() override {
    clock.SetDate(2026, 12, 20);
    StartWindow();
    pm().AutoPath = postDir.path();
    pm().FileFilter = "form*";
  }
  PostModule& pm() { return win->pm(); }

  test::TempDir postDir;
};

TEST_F(ConvertCommandTest, CtrlAConvertsTheSamplesAndShowsTheDigest) {
  for (const char* name : {"formpost", "formpos1", "formpos2", "answer.html"})
    std::filesystem::copy_file(kSamples / name, postDir / name);
  ShowWindow();
  win->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
  win->txtEdit()->setFocus();

  QTest::keyClick(win->txtEdit(), Qt::Key_A, Qt::ControlModifier);

  const std::string digest = ReadBytes(postDir / "20_12_26.txt");
  EXPECT_EQ(win->txtEdit()->Text(), digest);
  const QString shown = win->txtEdit()->toPlainText();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("issued:  ")));
  EXPECT_TRUE(shown.contains(QStringLiteral("name: Ann Smith\nemail: ann@example.org\n")));
  EXPECT_TRUE(shown.contains(QString::fromUtf8("name: J\u00fcrgen M\u00fcller\n")));
  EXPECT_TRUE(shown.contains(QStringLiteral("message: 2 mugs & 1 teapot, please.\nThanks!\n")));
  EXPECT_TRUE(shown.contains(QString::fromUtf8("message: 5 + 5 = 10; 100% happy with the caf\u00e9.")));
  EXPECT_TRUE(shown.contains(QStringLiteral("#3^")));
  EXPECT_FALSE(Exists(postDir / "formpost"));
  EXPECT_FALSE(Exists(postDir / "formpos1"));
  EXPECT_FALSE(Exists(postDir / "formpos2"));
  EXPECT_TRUE(Exists(postDir / "answer.html"));
  // The digest is the document: named in the caption as Open names a file.
  EXPECT_EQ(win->windowTitle(), QString::fromStdString("korrimo editor: " + postDir / "20_12_26.txt"));
  EXPECT_EQ(pm().CurrentFile, postDir / "20_12_26.txt");
  EXPECT_TRUE(win->item(MenuCommand::kClose)->isEnabled());
  EXPECT_EQ(pm().TextChanged, 0);
  EXPECT_TRUE(prompter.shown.empty());
}

// A record ticked in the shown digest and saved is written to the digest
// itself; the file that was open before the run keeps its bytes.
TEST_F(ConvertCommandTest, ATickedRecordIsSavedIntoTheDigest) {
  const std::string letter = appDir / "letter.txt";
  WriteBytes(letter, "Dear Ann\r\n");
  prompter.fileNames = {letter};
  win->item(MenuCommand::kOpen)->trigger();
  WriteBytes(postDir / "formpost", "name=Ann");
  ShowWindow();
  QTest::keyClick(win->txtEdit(), Qt::Key_A, Qt::ControlModifier);
  const std::string digest = postDir / "20_12_26.txt";
  ASSERT_EQ(pm().CurrentFile, digest);

  // Tick "read-[]" as the user does: the caret into the brackets, an x.
  QTextCursor c(win->txtEdit()->document()->findBlockByNumber(1));
  c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 6);
  win->txtEdit()->setTextCursor(c);
  QTest::keyClicks(win->txtEdit(), QStringLiteral("x"));
  ASSERT_EQ(pm().TextChanged, 1);

  prompter.answers = {msg::kAnswerYes};  // "Overwrite file?"
  win->item(MenuCommand::kClose)->trigger();
  ASSERT_EQ(prompter.Messages(), std::vector<std::string>{"Overwrite file?"});
  // The tick is typed since the last save: Yes, which keeps it, is the default.
  EXPECT_EQ(prompter.Last().style, msg::kYesNoQuestionYesDefault);
  EXPECT_EQ(prompter.Last().detail, digest + "\nYes saves your changes in it; No discards your changes to " +
                                              fs::BaseName(digest) + ".");
  const std::string saved = ReadBytes(digest);
  EXPECT_EQ(saved.rfind("issued:  ", 0), 0u);
  EXPECT_NE(saved.find("\r\nread-[x]  replied-[]  archieved-[]  \r\n\r\nname: Ann\r\n"), std::string::npos) << saved;
  EXPECT_EQ(ReadBytes(letter), "Dear Ann\r\n");
  EXPECT_FALSE(Exists(postDir / "noname"));
  EXPECT_FALSE(Exists(appDir / "noname"));
}

// A system-wide installation (prefix/bin beside prefix/share/korrimo/samples)
// keeps its settings in the user's config folder, starts in the user's data
// folder with the samples copied there, and converts them from there.
TEST_F(ConvertCommandTest, ASystemWideInstallationConvertsTheSamplesCopiedToTheUsersFolder) {
  win.reset();
  std::filesystem::create_directories(postDir / "usr/bin");
  std::filesystem::create_directories(postDir / "usr/share/korrimo/samples");
  for (const char* name : {"formpost", "formpos1", "formpos2", "answer.html"})
    std::filesystem::copy_file(kSamples / name, postDir / ("usr/share/korrimo/samples/" + std::string(name)));
  FolderEnvironment env;
  env.home = postDir / "ann";
  ctx.folders = ResolveProgramFolders(postDir / "usr/bin", env);
  ctx.pm = PostModule{};
  ctx.pm.AppDir = ctx.folders->homeDir;
  ctx.pm.ProgramDir = postDir / "usr/bin";
  win = std::make_unique<frmEditor>(ctx);
  win->Load();

  const std::string home = postDir / "ann/.local/share/korrimo";
  EXPECT_EQ(ReadBytes(postDir / "ann/.config/korrimo/korrimo.ini"),
            "[settings]\r\npath=" + home + "\r\nfilter=form*\r\n");
  EXPECT_EQ(fs::CurrentDirectory(), home);
  EXPECT_EQ(pm().AutoPath, home);
  EXPECT_EQ(ReadBytes(home + "/formpost"), ReadBytes(kSamples / "formpost"));
  ShowWindow();
  win->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
  win->txtEdit()->setFocus();

  QTest::keyClick(win->txtEdit(), Qt::Key_A, Qt::ControlModifier);

  EXPECT_EQ(win->txtEdit()->Text(), ReadBytes(home + "/20_12_26.txt"));
  EXPECT_TRUE(win->txtEdit()->toPlainText().contains(QStringLiteral("#3^")));
  EXPECT_FALSE(Exists(home + "/formpost"));
  EXPECT_TRUE(Exists(home + "/answer.html"));
  EXPECT_TRUE(Exists(postDir / "usr/share/korrimo/samples/formpost"));
  EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(ConvertCommandTest, ASecondRunOfTheDayIsShownFromItsFirstRecordWithTheCaretThere) {
  ShowWindow();
  for (int i = 0; i < 40; ++i) WriteBytes(postDir / ("form" + std::to_string(100 + i)), "first=" + std::to_string(i));
  win->mnuAuto()->trigger();
  TextArea* t = win->txtEdit();
  EXPECT_EQ(t->textCursor().blockNumber(), 0);
  EXPECT_EQ(t->verticalScrollBar()->value(), 0);

  for (int i = 0; i < 40; ++i) WriteBytes(postDir / ("form" + std::to_string(200 + i)), "second=" + std::to_string(i));
  win->mnuAuto()->trigger();
  ASSERT_TRUE(prompter.shown.empty());
  QTest::qWait(20);
  // The first line of the second run's record: its "issued:" line, right
  // after the first run's signature line.
  const QTextBlock caretLine = t->textCursor().block();
  EXPECT_TRUE(caretLine.text().startsWith(QStringLiteral("issued:  ")));
  EXPECT_EQ(caretLine.next().next().next().text(), QStringLiteral("second: 39"));
  EXPECT_EQ(caretLine.previous().text(), QString::fromStdString(SignatureLine()).trimmed().prepend(QString(44, ' ')));
  EXPECT_EQ(t->textCursor().positionInBlock(), 0);
  // It is the top line of the view.
  EXPECT_EQ(t->cursorForPosition(QPoint(1, 1)).blockNumber(), caretLine.blockNumber());
}

TEST_F(ConvertCommandTest, ALatin1PagesPostReadsAsTheUtf8PagesAndKeepsItsBytes) {
  std::filesystem::copy_file(kBrowserPosts / "latin1-page.formpost", postDir / "formpost");
  std::filesystem::copy_file(kBrowserPosts / "utf8-page.formpost", postDir / "formpos1");
  win->mnuAuto()->trigger();
  ASSERT_TRUE(prompter.shown.empty());
  const std::string digest = ReadBytes(postDir / "20_12_26.txt");
  ASSERT_NE(digest.find("name: Ren\xE9" "e M\xFCller\r\n"), std::string::npos);
  ASSERT_NE(digest.find("name: Ren\xC3\xA9" "e M\xC3\xBCller\r\n"), std::string::npos);
  // Both records read the same.
  const QString shown = win->txtEdit()->toPlainText();
  const QString record = QString::fromUtf8(
      "name: Renée Müller\ncity: Köln\nprice: 12 € & 5 = 17 + more 100%\nmessage: Grüße,\nRenée\n");
  EXPECT_EQ(shown.count(record), 2) << shown.toStdString();
  EXPECT_EQ(win->txtEdit()->Text(), digest);

  // Saved unedited, byte for byte; edited inside the Latin-1 record, that
  // line keeps its code page and every other line its bytes.
  prompter.fileNames.push_back(postDir / "copy.txt");
  win->item(MenuCommand::kSaveAs)->trigger();
  EXPECT_EQ(ReadBytes(postDir / "copy.txt"), digest);
  QTextCursor c = win->txtEdit()->document()->find(QString::fromUtf8("city: Köln"));
  ASSERT_FALSE(c.isNull());
  c.clearSelection();  // the caret after "Köln"
  win->txtEdit()->setTextCursor(c);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(" ä"));
  QApplication::sendEvent(win->txtEdit(), &key);
  prompter.fileNames.push_back(postDir / "edited.txt");
  win->item(MenuCommand::kSaveAs)->trigger();
  std::string want = digest;
  const std::string city = "city: K\xF6ln";
  want.replace(want.find(city), city.size(), city + " \xE4");
  EXPECT_EQ(ReadBytes(postDir / "edited.txt"), want);
}

TEST_F(ConvertCommandTest, UnsavedTextIsOfferedForSavingFirst) {
  WriteBytes(postDir / "formpost", "a=1");
  win->txtEdit()->SetText("unsaved\r\n");
  ASSERT_EQ(pm().TextChanged, 1);
  // The save offer asks "Save file?" for an untitled document; No keeps
  // nothing and lets the command go on.
  prompter.answers.push_back(msg::kAnswerNo);

  win->mnuAuto()->trigger();

  EXPECT_NE(win->txtEdit()->Text().find("a: 1\r\n"), std::string::npos);
  EXPECT_EQ(pm().TextChanged, 0);
  for (const auto& s : prompter.shown) EXPECT_EQ(s.prompt, "Save file?");
}

TEST_F(ConvertCommandTest, ATooLongDigestLeavesTheDocumentAsItWas) {
  WriteBytes(postDir / "formpost", std::string(32768, 'x'));
  win->txtEdit()->SetText("my letter\r\n");
  win->setWindowTitle(QStringLiteral("korrimo editor: /docs/letter.txt"));
  pm().CurrentFile = "/docs/letter.txt";
  pm().TextChanged = 0;

  win->mnuAuto()->trigger();

  ASSERT_EQ(prompter.Messages().size(), 1u);
  EXPECT_EQ(prompter.Message(0).rfind("More messages than editor can handle!", 0), 0u);
  EXPECT_EQ(win->txtEdit()->Text(), "my letter\r\n");
  EXPECT_EQ(win->windowTitle(), QStringLiteral("korrimo editor: /docs/letter.txt"));
  EXPECT_EQ(pm().CurrentFile, "/docs/letter.txt");
  EXPECT_EQ(pm().TextChanged, 0);
  EXPECT_FALSE(Exists(postDir / "formpost"));
}

// A settings file with a path and no filter: Ctrl+A converts nothing and
// says why, below the message it always showed.
TEST_F(ConvertCommandTest, ASettingsFileWithoutAFilterConvertsNothing) {
  win.reset();
  WriteBytes(appDir / "korrimo.ini", "path=" + postDir.path() + "\r\n");
  StartWindow();
  ASSERT_EQ(pm().FileFilter, "");
  WriteBytes(postDir / "important.doc", "my thesis");
  ShowWindow();
  QTest::keyClick(win->txtEdit(), Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(prompter.Messages(), std::vector<std::string>{"No formpost files in directory: " + postDir.path()});
  EXPECT_EQ(prompter.Nth(0).detail.rfind("The file filter is empty, so it matches no file. Set one with Auto \u25B8 "
                                           "file-filter (Ctrl+F)",
                                           0),
            0u)
      << prompter.Nth(0).detail;
  EXPECT_EQ(ReadBytes(postDir / "important.doc"), "my thesis");
  EXPECT_FALSE(Exists(postDir / "20_12_26.txt"));
}

TEST_F(ConvertCommandTest, AMissingAutoPathOpensTheAutoPathDialog) {
  pm().AutoPath = postDir / "gone";
  win->txtEdit()->SetText("kept\r\n");
  pm().TextChanged = 0;
  win->mnuAuto()->trigger();
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.Nth(0).kind, "autopath");
  EXPECT_EQ(win->txtEdit()->Text(), "kept\r\n");
}

}  // namespace
}  // namespace korrimo

#include <QMessageBox>

#include "gui/dialogs/qt_prompter.h"

namespace korrimo {
namespace {

// Ctrl+A over text typed into an opened file, and Return on the question the
// real message box asks: the text is saved, then the run converts.
TEST_F(ConvertCommandTest, CtrlAOverTypedTextWithReturnKeepsTheText) {
  QtPrompter real(ctx);
  real.SetParent(win.get());
  ctx.ui = &real;
  const std::string scratch = appDir / "scratch.txt";
  WriteBytes(scratch, "old\r\n");
  WriteBytes(postDir / "formpost", "name=Ann");
  ShowWindow();
  OpenDocument(ctx, *win, scratch);
  pm().CurrentFile = scratch;
  pm().TextChanged = 0;
  win->txtEdit()->moveCursor(QTextCursor::End);
  QTest::keyClicks(win->txtEdit(), QStringLiteral("a paragraph"));
  QString asked;
  test::WhenModalOpens([&asked](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    asked = box->text();
    QTest::keyClick(box, Qt::Key_Return);
  });
  QTest::keyClick(win->txtEdit(), Qt::Key_A, Qt::ControlModifier);
  ctx.ui = &prompter;
  EXPECT_EQ(asked, QStringLiteral("Overwrite file?"));
  EXPECT_EQ(ReadBytes(scratch), "old\r\na paragraph\r\n");
  EXPECT_EQ(pm().CurrentFile, postDir / "20_12_26.txt") << "the run went on and shows its digest";
  EXPECT_FALSE(Exists(postDir / "formpost"));
}

}  // namespace
}  // namespace korrimo
