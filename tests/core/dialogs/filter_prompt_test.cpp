// The file-filter prompt's rules, its input box answered by the scripted
// prompter, over a real settings file.
#include "core/dialogs/filter_prompt.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/app/post_module.h"
#include "core/platform/fault_hook.h"
#include "support/fault_hook_guard.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

using test::ReadBytes;
using test::WriteBytes;

class FileFilterPromptTest : public ::testing::Test {
 protected:
  // Sets the paths and the text of the settings file but does not write it; a test that needs the
  // file on disk writes it itself.
  void SetUp() override {
    pm.AppDir = dir.path();
    pm.IniPath = dir / "korrimo.ini";
    // The section line and the line without "=" are lost when the file is rewritten, so a rewrite
    // shows in the bytes even if the filter stays "form*".
    settings = "[settings]\r\npath=" + dir.path() + "\r\nno equals sign here\r\nfilter=form*\r\n";
  }

  test::TempDir dir;
  PostModule pm;
  test::ScriptedPrompter ui;
  std::string settings;
};

TEST_F(FileFilterPromptTest, TheAnswerIsTakenExactlyAsTypedAndAnEmptyOneChangesNothing) {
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
    // Each case starts from the same file and filter, since the one before may have changed both.
    // The record of prompts is emptied as well, so that entry 0 is this case's input box.
    WriteBytes(pm.IniPath, settings);
    pm.FileFilter = "form*";
    pm.File1.Pattern = "form*";
    ui.shown.clear();
    ui.inputs = {c.typed};
    FileFilterPrompt(pm, ui);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.Nth(0).kind, "input");
    EXPECT_EQ(ui.Nth(0).prompt, "Enter new filefilter");
    EXPECT_EQ(ui.Nth(0).title, "Select Filter");
    EXPECT_EQ(ui.Nth(0).defaultText, "form*");
    EXPECT_EQ(pm.FileFilter, c.filter);
    EXPECT_EQ(pm.File1.Pattern, c.filter);
    // Rewriting drops the lines without "=".
    EXPECT_EQ(ReadBytes(pm.IniPath), c.rewritten ? "path=" + dir.path() + "\r\nfilter=" + c.filter + "\r\n" : settings);
    EXPECT_FALSE(test::Exists(dir / "tifile.txt"));
  }
}

TEST_F(FileFilterPromptTest, ASettingsFileThatCannotBeCreatedIsReportedAndTheFilterHolds) {
  // Only opening the temporary file of a save fails, as on a read-only file system; the message
  // below reports it as error 75.
  test::FaultHookGuard faults([](fs::SysOp op, const std::string& p) {
    return op == fs::SysOp::kOpen && test::IsSaveTemp(p) ? EROFS : 0;
  });
  pm.FileFilter = "form*";
  ui.inputs = {"*.att"};
  FileFilterPrompt(pm, ui);
  faults.Clear();
  // The filter and the file list's pattern take the new value although storing it failed. The
  // pattern was not set in this test, so it can only come from the prompt.
  EXPECT_EQ(pm.FileFilter, "*.att");
  EXPECT_EQ(pm.File1.Pattern, "*.att");
  EXPECT_EQ(ui.Messages(),
            std::vector<std::string>{"The file filter *.att cannot be stored: the settings file " + pm.IniPath +
                                     " cannot be created: path/file access error (75). The new filter is used until "
                                     "the program ends."});
  // The fixture never wrote the file, and the failed save must not leave one behind.
  EXPECT_FALSE(test::Exists(pm.IniPath));
}

}  // namespace
}  // namespace korrimo
