// The File menu's document commands, driven through the real main window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>

#include "core/editor/document.h"
#include "gui/app/editor_fixture.h"

namespace korrimo::test {
namespace {

const char* const kFilter = "All Files (*.*)|*.*|Text Files (*.txt)|*.txt|Batch Files (*.bat)|*.bat";
const char* const kTooLong =
    "More text than the editor can handle!\r\nTo view or print, \r\nyou may open it with WinWord, Write, \r\n"
    "Wordpad or the wordprocessor of your choice.";
const char* const kOpenError = "Open-file error; try again .... make shure there is no outer dimension lock!";
const char* const kWriteError = "Write error; try again! .... or paste it to outer space";

using DocumentCommandsTest = EditorTest;

TEST_F(DocumentCommandsTest, OpenLoadsTheFileNamesItAndListsIt) {
  WriteBytes(Path("a.txt"), "first\r\nsecond");
  OpenFile(Path("a.txt"));

  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.Nth(0).kind, "open");
  EXPECT_EQ(prompter.Nth(0).dialog.Filter, kFilter);
  EXPECT_EQ(prompter.Nth(0).dialog.FilterIndex, 2);
  EXPECT_EQ(Text(), "first\r\nsecond\r\n");
  EXPECT_EQ(Caption(), "korrimo editor: " + Path("a.txt"));
  EXPECT_EQ(pm().CurrentFile, Path("a.txt"));
  EXPECT_EQ(pm().TextChanged, 0);
  EXPECT_TRUE(win->item(MenuCommand::kClose)->isEnabled());
  EXPECT_TRUE(win->mnuFileArray0()->isVisible());
  EXPECT_EQ(RecentNames(), std::vector<std::string>{Path("a.txt")});
}

TEST_F(DocumentCommandsTest, AnEmptyFileLoadsAsAnEmptyText) {
  win->txtEdit()->SetText("earlier\r\n");
  WriteBytes(Path("empty.txt"), "");
  prompter.answers = {msg::kAnswerNo};  // "Save file?" for the earlier text
  OpenFile(Path("empty.txt"));
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(Caption(), "korrimo editor: " + Path("empty.txt"));
  EXPECT_TRUE(win->item(MenuCommand::kClose)->isEnabled());
  EXPECT_EQ(RecentNames(), std::vector<std::string>{Path("empty.txt")});
}

TEST_F(DocumentCommandsTest, TheLimitIs32768CharactersWithLineEnds) {
  // 32766 characters of which one is two bytes, and the line end: the limit.
  std::string atLimit = "\xC3\xA9" + std::string(32765, 'x') + "\n";
  WriteBytes(Path("limit.txt"), atLimit);
  WriteBytes(Path("over.txt"), std::string(32767, 'x') + "\n");

  OpenFile(Path("limit.txt"));
  EXPECT_TRUE(prompter.Messages().empty());
  EXPECT_EQ(win->txtEdit()->CharacterCount(), 32768);
  EXPECT_EQ(Caption(), "korrimo editor: " + Path("limit.txt"));

  // At the limit a typed character is refused and the text stays.
  Type(QStringLiteral("!"));
  EXPECT_EQ(prompter.Messages(), std::vector<std::string>{"More text than the editor can handle!"});
  EXPECT_EQ(prompter.Last().style, msg::kOk);
  EXPECT_EQ(win->txtEdit()->CharacterCount(), 32768);
  prompter.shown.clear();
  QTest::keyClick(win->txtEdit(), Qt::Key_Backspace);  // an unsaved change that the refused open keeps
  prompter.answers = {msg::kAnswerNo};  // "Overwrite file?" for limit.txt: discard
  OpenFile(Path("over.txt"));
  ASSERT_EQ(prompter.Messages(), (std::vector<std::string>{"Overwrite file?", kTooLong}));
  EXPECT_EQ(prompter.Last().style, msg::kOk);
  EXPECT_EQ(prompter.Last().title, "");
  EXPECT_EQ(Caption(), "korrimo editor: " + Path("limit.txt"));
  EXPECT_EQ(pm().CurrentFile, Path("limit.txt"));
  EXPECT_EQ(pm().TextChanged, 1);
  EXPECT_EQ(win->txtEdit()->CharacterCount(), 32766);  // the last line end went
  EXPECT_EQ(RecentNames(), std::vector<std::string>{Path("limit.txt")});
}

TEST_F(DocumentCommandsTest, AFileThatCannotBeOpenedChangesNothing) {
  WriteBytes(Path("a.txt"), "a\r\n");
  OpenFile(Path("a.txt"));
  OpenFile(Path("missing.txt"));
  OpenFile("");  // a dialog that reports an empty name
  for (std::size_t i : {2u, 4u}) {
    ASSERT_LT(i, prompter.shown.size());
    EXPECT_EQ(prompter.Nth(i).prompt, kOpenError);
    EXPECT_EQ(prompter.Nth(i).style, msg::kExclamation);
    EXPECT_EQ(prompter.Nth(i).title, "post editor");
  }
  EXPECT_EQ(Text(), "a\r\n");
  EXPECT_EQ(Caption(), "korrimo editor: " + Path("a.txt"));
  EXPECT_EQ(pm().CurrentFile, Path("a.txt"));
  EXPECT_EQ(pm().TextChanged, 0);
  EXPECT_EQ(RecentNames(), std::vector<std::string>{Path("a.txt")});
}

TEST_F(DocumentCommandsTest, ACancelledDialogEndsOpenAndSaveAsQuietly) {
  Type(QStringLiteral("draft"));
  prompter.answers = {msg::kAnswerNo};  // "Save file?"
  prompter.fileNames = {std::nullopt, std::nullopt};
  File(MenuCommand::kOpen);
  File(MenuCommand::kSaveAs);
  EXPECT_EQ(prompter.Messages(), std::vector<std::string>{"Save file?"});
  EXPECT_EQ(Text(), "draft");
  EXPECT_EQ(pm().CurrentFile, "noname");
  EXPECT_EQ(pm().TextChanged, 1);
  EXPECT_EQ(Caption(), "Korrimo Editor: Untitled");
}

TEST_F(DocumentCommandsTest, OpenThenSaveWritesTheFileBackByteForByte) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string saved;
  };
  const Case cases[] = {
      {"crlf.txt", "one\r\n\r\ntwo \xC3\xA9\r\n", "one\r\n\r\ntwo \xC3\xA9\r\n"},
      {"lf.txt", "one\n\ntwo\n", "one\n\ntwo\n"},
      {"bytes_crlf.txt", AllBytesInLines("\r\n"), AllBytesInLines("\r\n")},
      {"bytes_lf.txt", AllBytesInLines("\n"), AllBytesInLines("\n")},
      {"open_end.txt", "a\nb", "a\nb\n"},  // the last line gains its line end, once
      {"empty.txt", "", ""},
  };
  for (const Case& c : cases) {
    WriteBytes(Path(c.name), c.bytes);
    OpenFile(Path(c.name));
    ASSERT_EQ(Caption(), "korrimo editor: " + Path(c.name)) << c.name;
    // Save as onto the same file, then Close (which writes it once more).
    prompter.fileNames.push_back(Path(c.name));
    prompter.answers = {msg::kAnswerYes, msg::kAnswerYes};
    File(MenuCommand::kSaveAs);
    EXPECT_EQ(ReadBytes(Path(c.name)), c.saved) << c.name << " after save as";
    File(MenuCommand::kClose);
    EXPECT_EQ(ReadBytes(Path(c.name)), c.saved) << c.name << " after close";
    EXPECT_TRUE(prompter.answers.empty()) << c.name;
  }
}

TEST_F(DocumentCommandsTest, OpeningTheFileTheCaptionShowsReadsItOnlyWhenTheTextWasChanged) {
  WriteBytes(Path("a.txt"), "file\r\n");
  OpenFile(Path("a.txt"));
  // Unchanged: the file shown is not read again.
  WriteBytes(Path("a.txt"), "changed on disk\r\n");
  OpenFile(Path("a.txt"));
  EXPECT_TRUE(prompter.Messages().empty());
  EXPECT_EQ(Text(), "file\r\n");
  // Changed, and the user declines to save: the file they asked for is read,
  // so that what is shown is what counts as saved.
  WriteBytes(Path("b.txt"), "b\r\n");
  OpenFile(Path("b.txt"));
  Type(QStringLiteral("edit"));
  prompter.answers = {msg::kAnswerNo};  // "Overwrite file?"
  OpenFile(Path("b.txt"));
  EXPECT_EQ(prompter.Messages(), std::vector<std::string>{"Overwrite file?"});
  EXPECT_EQ(Text(), "b\r\n");
  EXPECT_EQ(pm().TextChanged, 0);
  EXPECT_EQ(ReadBytes(Path("b.txt")), "b\r\n");
  // The same through the recent-files entry.
  Type(QStringLiteral("more"));
  prompter.answers = {msg::kAnswerNo};
  mnuFileArray_Click(ctx, *win, 2);
  EXPECT_EQ(Text(), "b\r\n");
  EXPECT_EQ(pm().TextChanged, 0);
}

// A file that changed on disk after it was loaded is not written over
// unasked, by any of the commands that save; No keeps both the file and the
// text, Yes writes the text.
TEST_F(DocumentCommandsTest, AFileNameThatIsNotUtf8IsShownInWindows1252AndComparedByItsBytes) {
  const std::string latin1 = Path("Ren\xE9" "e.txt"), utf8 = Path("Ren\xC3\xA9" "e.txt");
  WriteBytes(latin1, "latin1\r\n");
  WriteBytes(utf8, "utf8\r\n");
  OpenFile(latin1);
  EXPECT_EQ(win->windowTitle(), QString::fromStdString("korrimo editor: " + appDir.path() + "/") + QString::fromUtf8("Renée.txt"));
  // The same bytes: shown already, not read again.
  WriteBytes(latin1, "changed on disk\r\n");
  OpenFile(latin1);
  EXPECT_EQ(Text(), "latin1\r\n");
  // Another file that reads the same is read.
  OpenFile(utf8);
  EXPECT_EQ(Text(), "utf8\r\n");
  EXPECT_EQ(pm().CurrentFile, utf8);
}

TEST_F(DocumentCommandsTest, NewEmptiesTheTextAndNamesItNoname) {
  WriteBytes(Path("a.txt"), "a\r\n");
  OpenFile(Path("a.txt"));
  File(MenuCommand::kNew);
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(Caption(), "korrimo editor:  noname");
  EXPECT_EQ(pm().CurrentFile, "noname");
  EXPECT_EQ(pm().TextChanged, 0);
  EXPECT_TRUE(win->item(MenuCommand::kClose)->isEnabled()) << "New leaves \"&close\" as it was";
  EXPECT_TRUE(prompter.Messages().empty());
}

TEST_F(DocumentCommandsTest, NewOffersToSaveAnUntitledChangedText) {
  Type(QStringLiteral("draft"));
  prompter.answers = {msg::kAnswerYes};  // "Save file?"
  prompter.fileNames = {Path("saved.txt")};
  File(MenuCommand::kNew);
  EXPECT_EQ(prompter.Nth(1).kind, "save");
  EXPECT_EQ(prompter.Nth(1).dialog.Filter, kFilter);
  EXPECT_EQ(prompter.Nth(1).dialog.FilterIndex, 2);
  EXPECT_EQ(ReadBytes(Path("saved.txt")), "draft\r\n");
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(pm().CurrentFile, "noname");
  EXPECT_EQ(pm().TextChanged, 0);
}

TEST_F(DocumentCommandsTest, NewWithAnExistingCurrentFileAsksToOverwriteIt) {
  WriteBytes(Path("a.txt"), "a\r\n");
  OpenFile(Path("a.txt"));
  Type(QStringLiteral("b"));
  prompter.answers = {msg::kAnswerNo};  // discard
  File(MenuCommand::kNew);
  EXPECT_EQ(ReadBytes(Path("a.txt")), "a\r\n");
  EXPECT_EQ(Text(), "");

  OpenFile(Path("a.txt"));
  Type(QStringLiteral("b"));
  prompter.answers = {msg::kAnswerYes};
  File(MenuCommand::kNew);
  EXPECT_EQ(ReadBytes(Path("a.txt")), "a\r\nb\r\n");
  EXPECT_EQ(prompter.Messages(), (std::vector<std::string>{"Overwrite file?", "Overwrite file?"}));
}

// Each failure keeps its message and says below it which file, the system's
// cause and what the user can do.
TEST_F(DocumentCommandsTest, EachFailureNamesTheFileAndTheCauseBelowItsMessage) {
  const std::string missingDir = Path("no such dir/x.txt");
  const std::string missingFile = Path("gone.txt");
  const struct {
    const char* what;
    std::function<void()> run;
    std::string message;
    std::string file;
    std::string advice;
  } cases[] = {
      {"save as into a missing folder",
       [&] {
         prompter.fileNames = {missingDir};
         File(MenuCommand::kSaveAs);
       },
       kWriteError, missingDir, "the text is still in the editor"},
      {"open of a missing file", [&] { OpenFile(missingFile); }, kOpenError, missingFile,
       "The editor still shows the text it showed before."},
      {"new, saving into a missing folder",
       [&] {
         win->txtEdit()->SetText("draft");
         prompter.answers = {msg::kAnswerYes};  // "Save file?"
         prompter.fileNames = {missingDir};
         File(MenuCommand::kNew);
       },
       "File@err:53", missingDir, "the text is still in the editor"},
  };
  for (const auto& c : cases) {
    prompter.shown.clear();
    c.run();
    ASSERT_FALSE(prompter.Messages().empty()) << c.what;
    const Shown& box = prompter.Last();
    EXPECT_EQ(box.prompt, c.message) << c.what;
    EXPECT_EQ(box.detail.rfind(c.file + "\n", 0), 0u) << c.what << ": " << box.detail;
    // The cause as the system gives it, not the name of a temporary file.
    EXPECT_NE(box.detail.find("\nNo such file or directory.\n"), std::string::npos) << c.what << ": " << box.detail;
    EXPECT_NE(box.detail.find(c.advice), std::string::npos) << c.what << ": " << box.detail;
  }
}

// When the user asked to save and nothing was saved, New and Open stop and
// keep the text, its name and its flag.
TEST_F(DocumentCommandsTest, NothingSavedAfterYesKeepsTheText) {
  struct Case {
    const char* what;
    std::optional<std::string> chosen;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"dialog cancelled", std::nullopt, {"Save file?"}},
      {"empty name", std::string(), {"Save file?", "Invalid  filename"}},
      {"write failed", appDir / "no such dir/x.txt", {"Save file?", "File@err:53"}},
  };
  for (MenuCommand command : {MenuCommand::kNew, MenuCommand::kOpen}) {
    for (const Case& c : cases) {
      win->txtEdit()->SetText("draft");
      prompter.shown.clear();
      prompter.answers = {msg::kAnswerYes};
      prompter.fileNames = {c.chosen};
      File(command);
      EXPECT_EQ(prompter.Messages(), c.messages) << static_cast<int>(command) << ": " << c.what;
      EXPECT_EQ(std::count_if(prompter.shown.begin(), prompter.shown.end(),
                              [](const Shown& s) { return s.kind == "open"; }),
                0)
          << "Open went on to its dialog: " << c.what;
      EXPECT_EQ(Text(), "draft") << c.what;
      EXPECT_EQ(pm().CurrentFile, "noname") << c.what;
      EXPECT_EQ(pm().TextChanged, 1) << c.what;
      EXPECT_EQ(Caption(), "Korrimo Editor: Untitled") << c.what;
      EXPECT_TRUE(prompter.fileNames.empty()) << c.what;
    }
  }
}

TEST_F(DocumentCommandsTest, SaveAsWritesTheTextUnderTheChosenName) {
  WriteBytes(Path("a.txt"), "a\r\n");
  OpenFile(Path("a.txt"));
  Type(QStringLiteral("more"));
  prompter.fileNames = {Path("b.txt")};
  File(MenuCommand::kSaveAs);
  EXPECT_EQ(prompter.Last().kind, "save");
  EXPECT_EQ(prompter.Last().dialog.FilterIndex, 2);
  EXPECT_EQ(ReadBytes(Path("b.txt")), "a\r\nmore\r\n");
  EXPECT_EQ(pm().CurrentFile, Path("b.txt"));
  EXPECT_EQ(pm().TextChanged, 0);
  EXPECT_EQ(Caption(), "korrimo editor: " + Path("b.txt")) << "Save as names the file as Open does";
}

TEST_F(DocumentCommandsTest, SaveAsClearsTheFlagOnlyWhenItWrote) {
  WriteBytes(Path("keep.txt"), "keep\r\n");
  Type(QStringLiteral("draft"));
  prompter.answers = {msg::kAnswerNo};  // "Overwrite file?"
  prompter.fileNames = {Path("keep.txt"), appDir / "no such dir/x.txt"};
  File(MenuCommand::kSaveAs);
  EXPECT_EQ(ReadBytes(Path("keep.txt")), "keep\r\n");
  EXPECT_EQ(pm().CurrentFile, Path("keep.txt"));
  EXPECT_EQ(pm().TextChanged, 1);

  File(MenuCommand::kSaveAs);
  EXPECT_EQ(prompter.Last().prompt, kWriteError);
  EXPECT_EQ(prompter.Last().style, msg::kExclamation);
  EXPECT_EQ(pm().TextChanged, 1);
  EXPECT_EQ(Text(), "draft");
}

TEST_F(DocumentCommandsTest, CloseWritesTheFileAndEmptiesTheText) {
  WriteBytes(Path("a.txt"), "a\r\n");
  OpenFile(Path("a.txt"));
  Type(QStringLiteral("b"));
  prompter.answers = {msg::kAnswerYes};  // "Overwrite file?"
  File(MenuCommand::kClose);
  EXPECT_EQ(ReadBytes(Path("a.txt")), "a\r\nb\r\n");
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(Caption(), "korrimo editor:  noname");
  EXPECT_FALSE(win->item(MenuCommand::kClose)->isEnabled());
  EXPECT_EQ(pm().CurrentFile, "noname");
  EXPECT_EQ(pm().TextChanged, 0);
}

// An untitled text is written only under a name chosen in the save dialog,
// never as "noname", whatever a file of that name holds.
TEST_F(DocumentCommandsTest, CloseOfAnUntitledChangedTextAsksAndSavesOnlyUnderAChosenName) {
  WriteBytes(Path("noname"), "someone's file\r\n");
  const struct {
    const char* what;
    int answer;
    std::optional<std::string> chosen;
    bool written;
    bool emptied;
  } cases[] = {
      {"no", msg::kAnswerNo, std::nullopt, false, true},
      {"dialog cancelled", msg::kAnswerYes, std::nullopt, false, false},
      {"a name", msg::kAnswerYes, Path("draft.txt"), true, true},
  };
  for (const auto& c : cases) {
    prompter.shown.clear();
    std::remove(Path("draft.txt").c_str());
    win->item(MenuCommand::kClose)->setEnabled(true);  // as an earlier load leaves it
    win->txtEdit()->SetText("draft");
    prompter.answers = {c.answer};
    if (c.answer == msg::kAnswerYes) prompter.fileNames = {c.chosen};
    File(MenuCommand::kClose);
    ASSERT_FALSE(prompter.shown.empty()) << c.what;
    EXPECT_EQ(prompter.Nth(0).prompt, "Save file?") << c.what;
    EXPECT_EQ(prompter.Nth(0).style, msg::kYesNoQuestionYesDefault) << c.what;
    if (c.answer == msg::kAnswerYes) {
      EXPECT_EQ(prompter.Nth(1).kind, "save") << c.what;
    }
    EXPECT_EQ(Exists(Path("draft.txt")), c.written) << c.what;
    if (c.written) {
      EXPECT_EQ(ReadBytes(Path("draft.txt")), "draft\r\n") << c.what;
    }
    EXPECT_EQ(Text(), c.emptied ? "" : "draft") << c.what;
    EXPECT_EQ(ReadBytes(Path("noname")), "someone's file\r\n") << c.what;
    EXPECT_TRUE(prompter.answers.empty() && prompter.fileNames.empty()) << c.what;
  }
  // Unchanged, an untitled text has nothing to save: Close asks nothing.
  prompter.shown.clear();
  win->item(MenuCommand::kClose)->setEnabled(true);
  File(MenuCommand::kNew);
  File(MenuCommand::kClose);
  EXPECT_TRUE(prompter.shown.empty());
  EXPECT_EQ(ReadBytes(Path("noname")), "someone's file\r\n");
}

TEST_F(DocumentCommandsTest, CloseAfterNoToOverwriteDiscardsButAfterAFailedWriteKeepsTheText) {
  WriteBytes(Path("a.txt"), "a\r\n");
  OpenFile(Path("a.txt"));
  Type(QStringLiteral("b"));
  prompter.answers = {msg::kAnswerNo};
  File(MenuCommand::kClose);
  EXPECT_EQ(ReadBytes(Path("a.txt")), "a\r\n");
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(pm().CurrentFile, "noname");

  OpenFile(Path("a.txt"));
  Type(QStringLiteral("b"));
  pm().CurrentFile = appDir / "no such dir/a.txt";
  File(MenuCommand::kClose);
  EXPECT_EQ(prompter.Last().prompt, kWriteError);
  EXPECT_EQ(Text(), "a\r\nb");
  EXPECT_EQ(pm().CurrentFile, appDir / "no such dir/a.txt");
  EXPECT_EQ(pm().TextChanged, 1);
  EXPECT_TRUE(win->item(MenuCommand::kClose)->isEnabled());
}

// Quit and the close button take the same way out.
TEST_F(DocumentCommandsTest, ClosingTheWindowOffersToSaveAndKeepsItOpenWhenNothingWasSaved) {
  for (bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quit" : "close button");
    StartWindow();
    ShowWindow();
    auto closeWindow = [&] {
      if (quit) File(MenuCommand::kQuit);
      else win->close();
    };
    prompter.shown.clear();
    closeWindow();  // unchanged: closes without a question
    EXPECT_FALSE(win->isVisible());
    EXPECT_TRUE(prompter.shown.empty());

    ShowWindow();
    Type(QStringLiteral("draft"));
    prompter.answers = {msg::kAnswerYes};
    prompter.fileNames = {std::nullopt};
    closeWindow();  // asked to save, nothing saved: stays open
    EXPECT_TRUE(win->isVisible());
    EXPECT_EQ(Text(), "draft");

    prompter.answers = {msg::kAnswerYes};
    prompter.fileNames = {appDir / "no such dir/x.txt"};
    closeWindow();
    EXPECT_TRUE(win->isVisible());
    EXPECT_EQ(prompter.Last().prompt, "File@err:53");

    prompter.answers = {msg::kAnswerYes};
    prompter.fileNames = {Path("out.txt")};
    closeWindow();
    EXPECT_FALSE(win->isVisible());
    EXPECT_EQ(ReadBytes(Path("out.txt")), "draft\r\n");

    ShowWindow();
    Type(QStringLiteral("more"));
    prompter.answers = {msg::kAnswerNo};  // "Overwrite file?": discard and close
    closeWindow();
    EXPECT_FALSE(win->isVisible());
    EXPECT_EQ(ReadBytes(Path("out.txt")), "draft\r\n");
    std::remove(Path("out.txt").c_str());
  }
}


TEST_F(DocumentCommandsTest, OpeningAfterSaveAsReadsTheChosenFile) {
  WriteBytes(Path("a.txt"), "text of a\r\n");
  OpenFile(Path("a.txt"));
  prompter.fileNames.push_back(Path("b.txt"));
  File(MenuCommand::kSaveAs);  // Save as b.txt: the caption still names a.txt
  Type(QStringLiteral("more"));
  prompter.answers = {msg::kAnswerYes};  // "Overwrite file?" of b.txt
  OpenFile(Path("a.txt"));
  EXPECT_EQ(pm().CurrentFile, Path("a.txt"));
  // The text area must show a.txt, not b.txt's text under a.txt's name,
  // which a later Close would write over a.txt.
  EXPECT_EQ(Text(), "text of a\r\n");
}

}  // namespace
}  // namespace korrimo::test

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "gui/dialogs/qt_prompter.h"

namespace korrimo::test {
namespace {

TEST_F(DocumentCommandsTest, EscOnTheSaveQuestionOfNewDiscardsNothing) {
  WriteBytes(Path("a.txt"), "letter\r\n");
  OpenFile(Path("a.txt"));
  Type(QStringLiteral("edit"));
  QtPrompter real(ctx);
  real.SetParent(win.get());
  ctx.ui = &real;
  ShowWindow();
  bool stayedOpen = false;
  QString question;
  QTimer::singleShot(50, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    question = box->text();
    QTest::keyClick(box, Qt::Key_Escape);
    box->close();
    QTest::qWait(20);
    stayedOpen = QApplication::activeModalWidget() == box;
    box->button(QMessageBox::Yes)->click();
  });
  File(MenuCommand::kNew);  // New
  ctx.ui = &prompter;
  EXPECT_EQ(question, QStringLiteral("Overwrite file?"));
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(ReadBytes(Path("a.txt")), "letter\r\nedit\r\n");
  EXPECT_EQ(Text(), "");
}

}  // namespace
}  // namespace korrimo::test

namespace korrimo::test {
namespace {

// Save writes the document back to its own file: byte for byte what the
// window shows (line ends and bytes of another code page kept), without
// "Overwrite file?"; a file changed on disk since is asked about first.
TEST_F(DocumentCommandsTest, SaveWritesTheShownBytesBackAndAsksWhenTheFileChangedOnDisk) {
  const std::string bytes = "caf\xE9 one\nzwei\n\n\xC3\xA9t\xC3\xA9\n";
  WriteBytes(Path("doc.txt"), bytes);
  OpenFile(Path("doc.txt"));
  prompter.shown.clear();
  QTest::keyClick(win->txtEdit(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(prompter.shown.empty()) << "Save asked: " << prompter.Nth(0).prompt;
  EXPECT_EQ(ReadBytes(Path("doc.txt")), bytes);
  EXPECT_EQ(pm().TextChanged, 0);

  Type(QStringLiteral("mine"));
  WriteBytes(Path("doc.txt"), "theirs, longer\n");
  prompter.answers = {msg::kAnswerNo};
  File(MenuCommand::kSave);
  ASSERT_EQ(prompter.Messages().size(), 1u);
  EXPECT_EQ(prompter.Message(0).rfind("The file changed on disk", 0), 0u);
  EXPECT_EQ(ReadBytes(Path("doc.txt")), "theirs, longer\n");
  EXPECT_EQ(pm().TextChanged, 1);
  prompter.answers = {msg::kAnswerYes};
  File(MenuCommand::kSave);
  EXPECT_EQ(ReadBytes(Path("doc.txt")), bytes + "mine\n");
  EXPECT_EQ(pm().TextChanged, 0);
  EXPECT_EQ(Caption(), "korrimo editor: " + Path("doc.txt"));

  // Save as offers the document's name; Open starts in its folder.
  prompter.shown.clear();
  prompter.fileNames = {std::nullopt, std::nullopt};
  File(MenuCommand::kSaveAs);
  File(MenuCommand::kOpen);
  ASSERT_EQ(prompter.shown.size(), 2u);
  EXPECT_EQ(prompter.Nth(0).dialog.InitialName, Path("doc.txt"));
  EXPECT_EQ(prompter.Nth(1).dialog.InitialDir, appDir.path());
}

TEST_F(DocumentCommandsTest, SaveOfAnUntitledTextGoesThroughSaveAs) {
  Type(QStringLiteral("draft"));
  prompter.fileNames = {Path("draft.txt")};
  File(MenuCommand::kSave);
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.Nth(0).kind, "save");
  EXPECT_EQ(prompter.Nth(0).dialog.InitialName, "") << "an untitled text has no name to offer";
  EXPECT_EQ(ReadBytes(Path("draft.txt")), "draft\r\n");
  EXPECT_EQ(Caption(), "korrimo editor: " + Path("draft.txt"));
  EXPECT_EQ(pm().TextChanged, 0);
}

// Where No throws away what was typed since the last save, Yes is the
// default and the detail says what each answer does; where another file
// chosen in the save dialog is at stake, No stays the default.
TEST_F(DocumentCommandsTest, TheAnswerThatKeepsTypedTextIsTheDefault) {
  WriteBytes(Path("a.txt"), "a\r\n");
  WriteBytes(Path("other.txt"), "other\r\n");
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string prompt;
    int style;
  };
  const std::string discards = "No discards your changes to a.txt.";
  const Case cases[] = {
      {"new over a named text", [this] { File(MenuCommand::kNew); }, "Overwrite file?", msg::kYesNoQuestionYesDefault},
      {"close of an edited text", [this] { File(MenuCommand::kClose); }, "Overwrite file?",
       msg::kYesNoQuestionYesDefault},
      {"save as onto another file",
       [this] {
         prompter.fileNames = {Path("other.txt")};
         File(MenuCommand::kSaveAs);
       },
       "Overwrite file?", msg::kYesNoQuestion},
  };
  for (const Case& c : cases) {
    pm().TextChanged = 0;  // what the earlier round left is dropped
    File(MenuCommand::kNew);
    OpenFile(Path("a.txt"));
    Type(QStringLiteral("typed"));
    prompter.shown.clear();
    prompter.answers = {msg::kAnswerNo};
    c.run();
    const auto box = std::find_if(prompter.shown.begin(), prompter.shown.end(),
                                  [](const Shown& s) { return s.kind == "msgbox"; });
    ASSERT_NE(box, prompter.shown.end()) << c.what;
    EXPECT_EQ(box->prompt, c.prompt) << c.what;
    EXPECT_EQ(box->style, c.style) << c.what;
    const bool keeps = c.style == msg::kYesNoQuestionYesDefault;
    EXPECT_EQ(box->detail.find(discards) != std::string::npos, keeps) << c.what;
  }
  // "Save file?" for an untitled text: Yes, which keeps it, is the default.
  pm().TextChanged = 0;
  File(MenuCommand::kNew);
  Type(QStringLiteral("draft"));
  prompter.shown.clear();
  prompter.answers = {msg::kAnswerNo};
  File(MenuCommand::kNew);
  ASSERT_EQ(prompter.Messages(), std::vector<std::string>{"Save file?"});
  EXPECT_EQ(prompter.Nth(0).style, msg::kYesNoQuestionYesDefault);
}

// A file named on the command line: a relative name is taken in the folder
// the program was started in, before start-up makes its own folder current;
// one that cannot be shown gets Open's message; of several, the first.
TEST_F(DocumentCommandsTest, AFileGivenOnTheCommandLineIsShown) {
  TempDir started;
  WriteBytes(started / "notes.txt", "my notes\n");
  WriteBytes(started / "more.txt", "more\n");
  std::filesystem::create_directory(started / "folder");
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(started.path());
  const std::vector<std::string> files = CommandLineFiles({"notes.txt", "more.txt"});
  std::filesystem::current_path(was);
  win->Load();  // start-up makes AppDir current

  OpenFromCommandLine(ctx, *win, files);
  EXPECT_EQ(Caption(), "korrimo editor: " + started / "notes.txt");
  EXPECT_EQ(Text(), "my notes\r\n");
  EXPECT_EQ(pm().TextChanged, 0);
  ASSERT_EQ(prompter.Messages().size(), 1u) << "the second file is not opened, and that is said";
  EXPECT_NE(prompter.Nth(0).detail.find(started / "more.txt"), std::string::npos);

  for (const std::string& name : {started / "missing.txt", started / "folder"}) {
    prompter.shown.clear();
    OpenFromCommandLine(ctx, *win, {name});
    EXPECT_EQ(prompter.Messages(), std::vector<std::string>{kOpenError}) << name;
    EXPECT_EQ(Caption(), "korrimo editor: " + started / "notes.txt") << name;
  }
}

}  // namespace
}  // namespace korrimo::test
