// The file-filter prompt, opened with Ctrl+F; the input box is answered by
// the scripted prompter.
#include "gui/dialogs/filter_prompt.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/platform/fault_hook.h"
#include "core/platform/file_writing.h"
#include "support/gui_fixture.h"

namespace korrimo::test {
namespace {

class FilterPromptTest : public MainWindowTest {
 protected:
  void SetUp() override {
    settings = "[settings]\r\npath=" + appDir.path() + "\r\nno equals sign here\r\nfilter=form*\r\n";
    WriteBytes(appDir / "korrimo.ini", settings);
    StartWindow();
    ShowWindow();
  }
  void TearDown() override {
    fs::SetFaultHook(nullptr);
    MainWindowTest::TearDown();
  }
  void PressCtrlF() {
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    QTest::keyClick(win->txtEdit(), Qt::Key_F, Qt::ControlModifier);
  }
  std::string Ini() { return ReadBytes(appDir / "korrimo.ini"); }
  std::string settings;
};

TEST_F(FilterPromptTest, TheAnswerIsTakenExactlyAsTypedAndAnEmptyOneChangesNothing) {
  struct Case {
    const char* typed;
    const char* filter;  // FileFilter afterwards
    bool rewritten;      // the settings file was written again
  } cases[] = {
      {"", "form*", false},      // cancelled, or the field emptied
      {"form*", "form*", true},  // the offered text confirmed unchanged
      {"*.pos", "*.pos", true},
      {" *.pos ", " *.pos ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.typed + "]");
    WriteBytes(appDir / "korrimo.ini", settings);
    ctx.pm.FileFilter = "form*";
    ctx.pm.File1.Pattern = "form*";
    prompter.shown.clear();
    prompter.inputs = {c.typed};
    PressCtrlF();
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].kind, "input");
    EXPECT_EQ(prompter.shown[0].prompt, "Enter new filefilter");
    EXPECT_EQ(prompter.shown[0].title, "Select Filter");
    EXPECT_EQ(prompter.shown[0].defaultText, "form*");
    EXPECT_EQ(ctx.pm.FileFilter, c.filter);
    EXPECT_EQ(ctx.pm.File1.Pattern, c.filter);
    // Rewriting drops the lines without "=".
    EXPECT_EQ(Ini(), c.rewritten ? "path=" + appDir.path() + "\r\nfilter=" + c.filter + "\r\n" : settings);
    EXPECT_FALSE(Exists(appDir / "tifile.txt"));
  }
}

TEST_F(FilterPromptTest, TheNewPatternSelectsTheFilesOfTheNextListing) {
  TempDir mail;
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
  fs::SetFaultHook([&](fs::SysOp op, const std::string& p) { return op == fs::SysOp::kOpen && p == temp ? EROFS : 0; });
  prompter.inputs = {"*.att"};
  PressCtrlF();
  fs::SetFaultHook(nullptr);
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
