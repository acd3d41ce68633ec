// The file-filter prompt, opened with Ctrl+F; the input box is answered by
// the scripted prompter.
#include <gtest/gtest.h>

#include <cerrno>

#include "core/platform/fault_hook.h"
#include "core/platform/file_writing.h"
#include "support/fault_hook_guard.h"
#include "support/gui_fixture.h"

namespace korrimo::test {
namespace {

// Sends a real Ctrl+F to the main window and checks that the scripted answer reaches the filter in
// use, the pattern of the file list and korrimo.ini. SetUp writes the settings before StartWindow,
// so that the window starts with the filter form*. A test has to queue its answer in
// prompter.inputs before PressCtrlF, because the prompt is asked and answered while the key is
// being handled.
class FilterPromptTest : public MainWindowTest {
 protected:
  void SetUp() override {
    // The section header and the line without an equals sign are there to be lost: the first test
    // expects neither after the rewrite.
    settings = "[settings]\r\npath=" + appDir.path() + "\r\nno equals sign here\r\nfilter=form*\r\n";
    WriteBytes(appDir / "korrimo.ini", settings);
    StartWindow();
    ShowWindow();
  }
  void PressCtrlF() {
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    QTest::keyClick(win->txtEdit(), Qt::Key_F, Qt::ControlModifier);
  }
  std::string Ini() { return ReadBytes(appDir / "korrimo.ini"); }
  std::string settings;
};

// The prompt's rules (an empty answer, blanks, the same text again) are the
// core's and tested there; here Ctrl+F reaches them.
TEST_F(FilterPromptTest, CtrlFOffersTheCurrentFilterAndStoresTheAnswer) {
  prompter.inputs = {"*.pos"};
  PressCtrlF();
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.Nth(0).kind, "input");
  EXPECT_EQ(prompter.Nth(0).prompt, "Enter new filefilter");
  EXPECT_EQ(prompter.Nth(0).title, "Select Filter");
  EXPECT_EQ(prompter.Nth(0).defaultText, "form*");
  EXPECT_EQ(ctx.pm.FileFilter, "*.pos");
  EXPECT_EQ(ctx.pm.File1.Pattern, "*.pos");
  // Rewriting drops the lines without "=".
  EXPECT_EQ(Ini(), "path=" + appDir.path() + "\r\nfilter=*.pos\r\n");
  EXPECT_FALSE(Exists(appDir / "tifile.txt"));
}

TEST_F(FilterPromptTest, TheNewPatternSelectsTheFilesOfTheNextListing) {
  TempDir mail;
  // Two names are near misses, one with a trailing blank and one with a letter too many. Only
  // a.pos matches the whole pattern.
  for (const char* f : {"formpost", "a.pos", "b.pos ", "c.posx"}) WriteBytes(mail / f, "x=1");
  prompter.inputs = {"*.pos"};
  PressCtrlF();
  ctx.pm.File1.Path = mail.path();
  ctx.pm.File1.Refresh();
  EXPECT_EQ(ctx.pm.File1.Names(), std::vector<std::string>{"a.pos"});
}

TEST_F(FilterPromptTest, ASettingsFileThatCannotBeCreatedIsReportedAndTheFilterHolds) {
  fs::DeleteFile(appDir / "korrimo.ini");
  const std::string temp = appDir / "tifile.txt";
  // The hook's result is the errno a call fails with, and 0 lets it through. EROFS on the save's
  // temporary file surfaces as error 75.
  FaultHookGuard faults([&](fs::SysOp op, const std::string& p) { return op == fs::SysOp::kOpen && IsSaveTemp(p) ? EROFS : 0; });
  prompter.inputs = {"*.att"};
  PressCtrlF();
  faults.Clear();
  // The new filter counts in memory although nothing could be stored.
  EXPECT_EQ(ctx.pm.FileFilter, "*.att");
  EXPECT_EQ(ctx.pm.File1.Pattern, "*.att");
  EXPECT_EQ(prompter.Messages(),
            std::vector<std::string>{"The file filter *.att cannot be stored: the settings file " + ctx.pm.IniPath +
                                     " cannot be created: path/file access error (75). The new filter is used until "
                                     "the program ends."});
  EXPECT_FALSE(Exists(appDir / "korrimo.ini"));
}

}  // namespace
}  // namespace korrimo::test
