// The recent-files entries of the File menu.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/editor/document.h"
#include "gui/app/editor_fixture.h"

namespace korrimo::test {
namespace {

using RecentFilesTest = EditorTest;

// Names are compared as exact strings: case and path spelling both count, and opening a listed
// name again neither adds an entry nor moves the old one.
TEST_F(RecentFilesTest, EachDistinctNameIsListedOnceInTheOrderFirstLoaded) {
  EXPECT_FALSE(win->mnuFileArray0()->isVisible());
  EXPECT_EQ(RecentEntry(*win, 1), nullptr);
  WriteBytes(Path("a.txt"), "a\r\n");
  WriteBytes(Path("A.txt"), "A\r\n");
  WriteBytes(Path("b & c.txt"), "b\r\n");
  // Five loads give three entries: the second "a.txt" and the second "A.txt" find their names
  // listed already.
  for (const char* name : {"a.txt", "A.txt", "a.txt", "b & c.txt", "A.txt"}) {
    File(MenuCommand::kNew);  // so that the caption no longer names the file
    OpenFile(Path(name));
  }
  // The same file under another path is another name.
  OpenFile(appDir.path() + "/./a.txt");

  const std::vector<std::string> expected = {Path("a.txt"), Path("A.txt"), Path("b & c.txt"),
                                             appDir.path() + "/./a.txt"};
  EXPECT_EQ(RecentNames(), expected);
  EXPECT_EQ(pm().RecentCount, 4);
  EXPECT_TRUE(win->mnuFileArray0()->isVisible());

  // The entries follow the separator at the end of the File menu.
  QList<QAction*> items = win->mnuFile()->actions();
  const auto separator = items.indexOf(win->mnuFileArray0());
  ASSERT_EQ(separator, items.indexOf(win->item(MenuCommand::kQuit)) + 1);
  // Nothing comes after the entries: the separator's index, plus one for itself, plus four names
  // makes up the whole menu.
  ASSERT_EQ(items.size(), separator + 1 + 4);
  for (int i = 1; i <= 4; ++i) {
    QAction* entry = items[separator + i];
    EXPECT_EQ(entry->objectName(), QStringLiteral("mnuFileArray_%1").arg(i));
    EXPECT_EQ(entry->property("index").toInt(), i);
    EXPECT_TRUE(entry->isVisible());
    // Entries count from 1 and the vector from 0, so entry 3 is checked against expected[2], the
    // name with the "&".
    EXPECT_EQ(RecentEntryName(entry), expected[static_cast<std::size_t>(i - 1)]);
  }
  // An "&" in the name is shown, not taken as an access key.
  EXPECT_EQ(items[separator + 3]->text(), QString::fromStdString(Path("b && c.txt")));
}

TEST_F(RecentFilesTest, FilesThatAreNotLoadedGetNoEntry) {
  // A file of exactly kMaxDocumentChars bytes is already refused, so the longest text that loads
  // is shorter than that.
  WriteBytes(Path("long.txt"), std::string(editor::kMaxDocumentChars, 'x'));
  OpenFile(Path("long.txt"));
  OpenFile(Path("missing.txt"));
  EXPECT_EQ(prompter.Messages().size(), 2u);
  EXPECT_EQ(pm().RecentCount, 0);
  EXPECT_FALSE(win->mnuFileArray0()->isVisible());
}

TEST_F(RecentFilesTest, ChoosingAnEntryOpensItsFileAsOpenDoes) {
  WriteBytes(Path("a.txt"), "a\r\n");
  // The bare line feed matters: the text area shows this line with "\r\n", while the save at the
  // end must write "\n" again.
  WriteBytes(Path("b.txt"), "b\n");
  OpenFile(Path("a.txt"));
  OpenFile(Path("b.txt"));
  // Drops what the two opens recorded, so that the check below sees only what the entry itself
  // shows.
  prompter.shown.clear();

  RecentEntry(*win, 1)->trigger();
  EXPECT_TRUE(prompter.shown.empty()) << "no dialog, no question while unchanged";
  EXPECT_EQ(Text(), "a\r\n");
  EXPECT_EQ(Caption(), "korrimo editor: " + Path("a.txt"));
  EXPECT_EQ(pm().CurrentFile, Path("a.txt"));
  EXPECT_EQ(pm().TextChanged, 0);
  EXPECT_EQ(pm().RecentCount, 2);

  // Unsaved changes are offered for saving first; answering No discards them.
  Type(QStringLiteral("edit"));
  prompter.answers = {msg::kAnswerNo};
  RecentEntry(*win, 2)->trigger();
  // The changed text belongs to a named file, so the question is about overwriting, not the "Save
  // file?" that an untitled text gets.
  EXPECT_EQ(prompter.Messages(), std::vector<std::string>{"Overwrite file?"});
  EXPECT_EQ(Text(), "b\r\n");
  EXPECT_EQ(pm().TextChanged, 0);
  EXPECT_EQ(ReadBytes(Path("a.txt")), "a\r\n");

  // After a load from the list, Close writes into that file.
  Type(QStringLiteral("more"));
  prompter.answers = {msg::kAnswerYes};
  File(MenuCommand::kClose);
  // "more" was typed without a line end; saving adds one, in the file's own "\n" style.
  EXPECT_EQ(ReadBytes(Path("b.txt")), "b\nmore\n");
  EXPECT_EQ(ReadBytes(Path("a.txt")), "a\r\n");
}

TEST_F(RecentFilesTest, AnEntryStopsWhenTheUserAskedToSaveAndNothingWasSaved) {
  WriteBytes(Path("a.txt"), "a\r\n");
  OpenFile(Path("a.txt"));
  File(MenuCommand::kNew);
  Type(QStringLiteral("draft"));
  prompter.answers = {msg::kAnswerYes};  // "Save file?"
  // An untitled draft needs a name, so Yes leads to the save dialog; the empty optional cancels
  // it.
  prompter.fileNames = {std::nullopt};
  RecentEntry(*win, 1)->trigger();
  EXPECT_EQ(Text(), "draft");
  EXPECT_EQ(pm().CurrentFile, "noname");
  // The draft still counts as unsaved, so a later command can offer to save it again.
  EXPECT_EQ(pm().TextChanged, 1);
}

TEST_F(RecentFilesTest, TheEntryOfTheShownFileReloadsNothing) {
  WriteBytes(Path("a.txt"), "a\r\n");
  OpenFile(Path("a.txt"));
  win->txtEdit()->SetText("replaced\r\n");
  // SetText marks the text as changed; resetting the flag keeps a save question out of this test.
  // The text now differs from the disk, so a reload would show.
  pm().TextChanged = 0;
  RecentEntry(*win, 1)->trigger();
  EXPECT_EQ(Text(), "replaced\r\n");
  EXPECT_EQ(pm().CurrentFile, Path("a.txt"));
}

TEST_F(RecentFilesTest, TheEntryOfADeletedFileShowsTheOpenErrorAndStays) {
  WriteBytes(Path("a.txt"), "a\r\n");
  WriteBytes(Path("b.txt"), "b\r\n");
  OpenFile(Path("a.txt"));
  OpenFile(Path("b.txt"));
  // Deleted only after loading, since a file that is missing when opened never gets an entry.
  std::remove(Path("a.txt").c_str());
  prompter.shown.clear();
  RecentEntry(*win, 1)->trigger();
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.Nth(0).title, "post editor");
  EXPECT_EQ(Text(), "b\r\n");
  // The failed load leaves the shown text and the current name as they were, so a later save still
  // goes to b.txt.
  EXPECT_EQ(pm().CurrentFile, Path("b.txt"));
  EXPECT_EQ(RecentNames(), (std::vector<std::string>{Path("a.txt"), Path("b.txt")}));
}

}  // namespace
}  // namespace korrimo::test
