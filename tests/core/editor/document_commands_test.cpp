// The File menu's commands against the window's port, as both front ends
// run them: open, new, close and save, a file changed or gone on disk, and
// the recent files.
#include "core/editor/document_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <ctime>
#include <functional>

#include "core/menu/menu_table.h"
#include "core/editor/document.h"
#include "core/platform/paths.h"
#include "support/commands_fixture.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

TEST_F(CommandsTest, OpenShowsTheFileAndAnEditedSaveKeepsEachLinesCodePage) {
  WriteBytes(dir / "post.txt", "name: Ren\xE9" "e\nnote: \xC3\xA9t\xC3\xA9\n");  // Latin-1, UTF-8, line feeds
  Open(dir / "post.txt");
  EXPECT_EQ(w.Text(), "name: Ren\xE9" "e\r\nnote: \xC3\xA9t\xC3\xA9\r\n");
  EXPECT_EQ(w.caption, "korrimo editor: " + dir / "post.txt");
  EXPECT_TRUE(w.closeEnabled);
  EXPECT_TRUE(w.separatorShown);
  EXPECT_EQ(w.recentEntries, (std::vector<std::pair<int, std::string>>{{1, dir / "post.txt"}}));
  EXPECT_EQ(ctx.pm.TextChanged, 0);

  // A line typed in two after "Ren": both halves keep Windows-1252.
  w.Select(9, 9);
  w.Type(u" M\u00FCller\r\n");
  prompter.fileNames.push_back(dir / "saved.txt");
  File(MenuCommand::kSaveAs);
  EXPECT_EQ(ReadBytes(dir / "saved.txt"), "name: Ren M\xFCller\n\xE9" "e\nnote: \xC3\xA9t\xC3\xA9\n");
  EXPECT_EQ(w.caption, "korrimo editor: " + dir / "saved.txt");
  EXPECT_EQ(ctx.pm.TextChanged, 0);
  EXPECT_TRUE(prompter.Messages().empty());
}

// New with an untitled, changed text: what each answer to "Save file?" and
// the save dialog leaves.
TEST_F(CommandsTest, NewOffersAChangedUntitledTextForSavingAndKeepsItWhenNothingWasSaved) {
  struct Case {
    const char* what;
    std::deque<int> answers;
    std::deque<std::optional<std::string>> names;
    bool emptied;
    std::string written;  // the chosen file's bytes afterwards; "" none
  } cases[] = {
      {"No discards", {msg::kAnswerNo}, {}, true, ""},
      {"a cancelled dialog keeps the text", {msg::kAnswerYes}, {std::nullopt}, false, ""},
      {"an empty name keeps it", {msg::kAnswerYes}, {std::string()}, false, ""},
      {"No to an existing name keeps it", {msg::kAnswerYes, msg::kAnswerNo}, {dir / "old.txt"}, false, "old\r\n"},
      {"Yes writes it", {msg::kAnswerYes, msg::kAnswerYes}, {dir / "old.txt"}, true, "typed\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir / "old.txt", "old\r\n");
    ctx.pm.CurrentFile = "noname";
    w.SetText("typed\r\n");
    prompter.shown.clear();
    prompter.answers = c.answers;
    prompter.fileNames = c.names;
    File(MenuCommand::kNew);
    EXPECT_TRUE(prompter.answers.empty());
    EXPECT_EQ(prompter.Message(0), "Save file?");
    EXPECT_EQ(w.Text(), c.emptied ? "" : "typed\r\n");
    EXPECT_EQ(ctx.pm.TextChanged, c.emptied ? 0 : 1);
    EXPECT_EQ(ctx.pm.CurrentFile, "noname");
    if (!c.written.empty()) {
      EXPECT_EQ(ReadBytes(dir / "old.txt"), c.written);
    }
  }
}

TEST_F(CommandsTest, CloseWritesTheShownFileUnlessItChangedOnDiskAndTheUserKeepsIt) {
  WriteBytes(dir / "a.txt", "one\r\n");
  Open(dir / "a.txt");
  w.Select(0, 0);
  w.Type(u"x");
  // Another program changed the file meanwhile: No keeps both.
  WriteBytes(dir / "a.txt", "changed elsewhere\r\n");
  prompter.answers = {msg::kAnswerNo};
  File(MenuCommand::kClose);
  EXPECT_EQ(prompter.LastMessage(),
            "The file changed on disk since it was loaded. Overwrite it with the editor's text?");
  EXPECT_EQ(ReadBytes(dir / "a.txt"), "changed elsewhere\r\n");
  EXPECT_EQ(w.Text(), "xone\r\n");
  EXPECT_TRUE(w.closeEnabled);
  // Yes writes the text and closes the document.
  prompter.answers = {msg::kAnswerYes};
  File(MenuCommand::kClose);
  EXPECT_EQ(ReadBytes(dir / "a.txt"), "xone\r\n");
  EXPECT_EQ(w.Text(), "");
  EXPECT_EQ(w.caption, "korrimo editor:  noname");
  EXPECT_FALSE(w.closeEnabled);
  EXPECT_EQ(ctx.pm.CurrentFile, "noname");
  // Quit asks the window to close; an unchanged text asks nothing then.
  File(MenuCommand::kQuit);
  EXPECT_EQ(w.closeRequests, 1);
  EXPECT_TRUE(QueryCloseMainWindow(ctx, w));
}

TEST_F(CommandsTest, AFileChangedOnDiskIsWrittenOverOnlyWhenTheUserSaysSo) {
  for (const auto& c : CommandsThatWriteAtxtBack()) {
    for (int answer : {msg::kAnswerNo, msg::kAnswerYes}) {
      ctx.pm.TextChanged = 0;  // what the earlier round left is dropped
      File(MenuCommand::kNew);
      prompter.shown.clear();
      WriteBytes(Path("a.txt"), "loaded\r\n");
      Open(Path("a.txt"));
      TypeAtEnd(u"mine");
      // Another program saves the file (a new size and time).
      WriteBytes(Path("a.txt"), "theirs, longer\r\n");
      prompter.answers = {answer};
      c.save();
      ASSERT_EQ(prompter.Messages().size(), 1u) << c.what;
      EXPECT_EQ(prompter.Message(0),
                "The file changed on disk since it was loaded. Overwrite it with the editor's text?")
          << c.what;
      EXPECT_EQ(prompter.Last().style, msg::kYesNoQuestion) << c.what;
      EXPECT_EQ(prompter.Last().detail.rfind(Path("a.txt") + "\n", 0), 0u) << c.what;
      if (answer == msg::kAnswerNo) {
        EXPECT_EQ(ReadBytes(Path("a.txt")), "theirs, longer\r\n") << c.what;
        EXPECT_EQ(w.Text(), "loaded\r\nmine") << c.what;
        EXPECT_EQ(ctx.pm.TextChanged, 1) << c.what;
      } else {
        EXPECT_EQ(ReadBytes(Path("a.txt")), "loaded\r\nmine\r\n") << c.what;
      }
    }
  }
  // A file replaced by one of the same size and time (another inode) counts
  // as changed too; an unchanged one is only asked "Overwrite file?".
  prompter.shown.clear();
  const std::time_t when = 1700000000;
  WriteBytes(Path("c.txt"), "same\r\n");
  SetModifiedTime(Path("c.txt"), when);
  Open(Path("c.txt"));
  prompter.answers = {msg::kAnswerNo};
  File(MenuCommand::kClose);
  EXPECT_EQ(prompter.Messages(), std::vector<std::string>{"Overwrite file?"});
  EXPECT_EQ(prompter.Last().detail, Path("c.txt"));
#ifndef _WIN32  // std::rename replaces no file on Windows
  Open(Path("c.txt"));
  WriteBytes(Path("c.new"), "same\r\n");
  SetModifiedTime(Path("c.new"), when);
  ASSERT_EQ(std::rename(Path("c.new").c_str(), Path("c.txt").c_str()), 0);
  prompter.shown.clear();
  prompter.answers = {msg::kAnswerNo};
  File(MenuCommand::kClose);
  EXPECT_EQ(prompter.Message(0).rfind("The file changed on disk", 0), 0u);
#endif
}

// The file changes while "Overwrite file?" is open (a conversion in a
// second window appends records to the digest shown here; the question may
// stand for minutes): Yes to that question is no Yes to what came since, which
// is asked about before anything is written.
TEST_F(CommandsTest, AFileThatChangesWhileOverwriteIsAskedIsNotWrittenOverUnasked) {
  for (const auto& c : CommandsThatWriteAtxtBack()) {
    ctx.pm.TextChanged = 0;
    File(MenuCommand::kNew);
    WriteBytes(Path("a.txt"), "loaded\r\n");
    Open(Path("a.txt"));
    TypeAtEnd(u"mine");
    prompter.shown.clear();
    prompter.onMessage = [this](const Shown& m) {
      if (m.prompt == "Overwrite file?") WriteBytes(Path("a.txt"), "loaded\r\nrecords of the other run\r\n");
    };
    prompter.answers = {msg::kAnswerYes, msg::kAnswerNo};
    c.save();
    prompter.onMessage = nullptr;
    EXPECT_EQ(prompter.Messages(),
              (std::vector<std::string>{"Overwrite file?",
                                        "The file changed on disk since it was loaded. Overwrite it with the "
                                        "editor's text?"}))
        << c.what;
    EXPECT_EQ(ReadBytes(Path("a.txt")), "loaded\r\nrecords of the other run\r\n") << c.what;
    EXPECT_EQ(w.Text(), "loaded\r\nmine") << c.what;
    EXPECT_EQ(ctx.pm.TextChanged, 1) << c.what;
  }
}

// The file changes again while "The file changed on disk ..." stands (a run
// appends to the digest shown meanwhile): the Yes given to the first change
// is no Yes to the second, which is asked about before anything is written.
TEST_F(CommandsTest, AFileThatChangesAgainWhileItsChangeIsAskedAboutIsAskedAboutAgain) {
  const std::string changed = "The file changed on disk since it was loaded. Overwrite it with the editor's text?";
  for (const auto& c : CommandsThatWriteAtxtBack()) {
    for (int second : {msg::kAnswerNo, msg::kAnswerYes}) {
      SCOPED_TRACE(std::string(c.what) + (second == msg::kAnswerYes ? ", yes twice" : ", yes then no"));
      ctx.pm.TextChanged = 0;
      File(MenuCommand::kNew);
      WriteBytes(Path("a.txt"), "loaded\r\n");
      Open(Path("a.txt"));
      TypeAtEnd(u"mine");
      WriteBytes(Path("a.txt"), "loaded\r\nfirst records\r\n");
      prompter.shown.clear();
      int asked = 0;
      prompter.onMessage = [&](const Shown& m) {
        if (m.prompt == changed && ++asked == 1)
          WriteBytes(Path("a.txt"), "loaded\r\nfirst records\r\nsecond records\r\n");
      };
      prompter.answers = {msg::kAnswerYes, second};
      c.save();
      prompter.onMessage = nullptr;
      EXPECT_EQ(prompter.Messages(), (std::vector<std::string>{changed, changed}));
      EXPECT_TRUE(prompter.answers.empty());
      if (second == msg::kAnswerNo) {
        EXPECT_EQ(ReadBytes(Path("a.txt")), "loaded\r\nfirst records\r\nsecond records\r\n");
        EXPECT_EQ(w.Text(), "loaded\r\nmine");
        EXPECT_EQ(ctx.pm.TextChanged, 1);
      } else {
        EXPECT_EQ(ReadBytes(Path("a.txt")), "loaded\r\nmine\r\n");
      }
    }
  }
}

// The document's file went away since it was loaded (another program
// deleted or moved it): Close, Save and Save as under its name ask before
// they write it again; No keeps the text, unsaved.
TEST_F(CommandsTest, AFileThatWentAwayIsAskedAboutBeforeItIsWrittenAgain) {
  std::vector<SaveCommand> commands = CommandsThatWriteAtxtBack();
  commands.push_back({"save", [this] { File(MenuCommand::kSave); }});
  for (const auto& c : commands) {
    if (c.what == std::string("new")) continue;  // asks "Save file?" and for a name, as for any text without a file
    for (int answer : {msg::kAnswerNo, msg::kAnswerYes}) {
      SCOPED_TRACE(std::string(c.what) + (answer == msg::kAnswerYes ? ", yes" : ", no"));
      ctx.pm.TextChanged = 0;
      File(MenuCommand::kNew);
      WriteBytes(Path("a.txt"), "loaded\r\n");
      Open(Path("a.txt"));
      TypeAtEnd(u"mine");
      ASSERT_EQ(std::remove(Path("a.txt").c_str()), 0);
      prompter.shown.clear();
      prompter.answers = {answer};
      c.save();
      ASSERT_EQ(prompter.Messages(), std::vector<std::string>{"The file is no longer there. Save it again?"});
      EXPECT_EQ(prompter.Last().style, msg::kYesNoQuestion);
      EXPECT_EQ(prompter.Last().detail.rfind(Path("a.txt") + "\n", 0), 0u);
      if (answer == msg::kAnswerNo) {
        EXPECT_FALSE(Exists(Path("a.txt")));
        EXPECT_EQ(w.Text(), "loaded\r\nmine");
        EXPECT_EQ(ctx.pm.TextChanged, 1);
      } else {
        EXPECT_EQ(ReadBytes(Path("a.txt")), "loaded\r\nmine\r\n");
        EXPECT_EQ(ctx.pm.TextChanged, 0);
      }
    }
  }
}

#ifndef _WIN32
// Saving onto what is no regular file names what it is.
TEST_F(CommandsTest, ASaveOntoAFifoOrAFolderSaysWhatStandsThere) {
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0644), 0);
  MakeDir(Path("folder"));
  const struct {
    const char* name;
    const char* cause;
  } cases[] = {{"pipe", "Not a regular file."}, {"folder", "Is a directory."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.SetText("text");
    prompter.shown.clear();
    prompter.fileNames = {Path(c.name)};
    File(MenuCommand::kSaveAs);
    ASSERT_EQ(prompter.Messages(), std::vector<std::string>{"Write error; try again! .... or paste it to outer space"});
    EXPECT_EQ(prompter.LastDetail(),
              Path(c.name) + "\n" + c.cause + "\n" + "Nothing was written; the text is still in the editor. Save "
              "it under another name (File \u25B8 save as...).");
  }
}
#endif

// A copy an interrupted save left beside the document is told of at its
// open and at each save while it holds other bytes, and kept; one that holds
// the document's bytes goes unasked.
TEST_F(CommandsTest, TheOpenAndTheSaveOfADocumentTellOfTheCopyAnInterruptedSaveLeft) {
  const std::string copy = Path(".a.txt.0123456789ab.korrimo-save"), same = Path(".a.txt.fedcba987654.korrimo-save");
  const std::string told = "A save of " + Path("a.txt") + " was interrupted; its text is in " + copy + ".";
  WriteBytes(Path("a.txt"), "loaded\r\n");
  WriteBytes(copy, "the text of the save that was cut short\r\n");
  WriteBytes(same, "loaded\r\n");
  Open(Path("a.txt"));
  EXPECT_EQ(prompter.Messages(), std::vector<std::string>{told});
  EXPECT_FALSE(Exists(same));
  TypeAtEnd(u"mine");
  WriteBytes(same, "loaded\r\nmine\r\n");  // the bytes this save writes
  prompter.shown.clear();
  prompter.answers = {msg::kAnswerYes};
  File(MenuCommand::kClose);
  EXPECT_EQ(prompter.Messages(), (std::vector<std::string>{"Overwrite file?", told}));
  EXPECT_FALSE(Exists(same));
  EXPECT_EQ(ReadBytes(copy), "the text of the save that was cut short\r\n");
}

TEST_F(CommandsTest, EachFileIsListedOnceAndItsEntryOpensItAsOpenDoes) {
  WriteBytes(dir / "a.txt", "a\r\n");
  WriteBytes(dir / "b.txt", "b\r\n");
  Open(dir / "a.txt");
  Open(dir / "b.txt");
  Open(dir / "a.txt");
  ctx.pm.CurrentFile = "-";  // the separator's caption counts as listed
  AddRecentFile(ctx, w);
  EXPECT_EQ(w.recentEntries, (std::vector<std::pair<int, std::string>>{{1, dir / "a.txt"}, {2, dir / "b.txt"}}));
  EXPECT_EQ(ctx.pm.RecentCount, 2);
  EXPECT_EQ(RecentFileName(ctx.pm, 2), dir / "b.txt");
  EXPECT_EQ(RecentFileName(ctx.pm, 3), "");
  ctx.pm.CurrentFile = dir / "a.txt";

  mnuFileArray_Click(ctx, w, 2);
  EXPECT_EQ(w.Text(), "b\r\n");
  EXPECT_EQ(ctx.pm.CurrentFile, dir / "b.txt");
  // The entry of the file shown reads nothing while the text is unchanged.
  WriteBytes(dir / "b.txt", "b again\r\n");
  mnuFileArray_Click(ctx, w, 2);
  EXPECT_EQ(w.Text(), "b\r\n");
  mnuFileArray_Click(ctx, w, 3);  // no such entry
  EXPECT_EQ(ctx.pm.CurrentFile, dir / "b.txt");
  EXPECT_EQ(prompter.shown.size(), 3u);  // the three open dialogs
}

}  // namespace
}  // namespace korrimo::test
