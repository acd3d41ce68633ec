// The main window's commands run against the window's port (FakeEditorWindow)
// and scripted answers, on a temporary folder that is the program's folder and
// the auto-path.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/app/app_context.h"
#include "core/menu/menu_table.h"
#include "core/platform/clock.h"
#include "core/platform/paths.h"
#include "support/fake_editor_window.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo::test {

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.pm.AppDir = dir.path();
    ctx.pm.AutoPath = dir.path();
    ctx.pm.FileFilter = "form*";
    ctx.pm.File1.Pattern = "form*";
    ctx.pm.CrLf = "\r\n";
    ctx.pm.CurrentFile = "noname";
    ctx.pm.IniPath = dir / "korrimo.ini";
    ctx.ui = &prompter;
    ctx.clock = &clock;
    clock.SetDate(1997, 7, 1);
  }
  void File(MenuCommand command) { RunMenuCommand(ctx, w, command); }
  // The name's full name, as the commands name it.
  std::string Path(const std::string& name) const { return fs::JoinPath(dir.path(), name); }
  void TypeAtEnd(const std::u16string& text) {
    w.Select(w.shown.size(), w.shown.size());
    w.Type(text);
  }
  // The commands that write the shown a.txt back to its file.
  struct SaveCommand {
    const char* what;
    std::function<void()> save;
  };
  std::vector<SaveCommand> CommandsThatWriteAtxtBack() {
    return {
        {"close", [this] { File(MenuCommand::kClose); }},
        {"new", [this] { File(MenuCommand::kNew); }},
        {"save as the same name", [this] {
           prompter.fileNames = {Path("a.txt")};
           File(MenuCommand::kSaveAs);
         }},
    };
  }
  void Open(const std::string& name) {
    prompter.fileNames.push_back(name);
    File(MenuCommand::kOpen);
  }

  TempDir dir;
  ScriptedPrompter prompter;
  FixedClock clock;
  AppContext ctx;
  FakeEditorWindow w{ctx};
};

}  // namespace korrimo::test
