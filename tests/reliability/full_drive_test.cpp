// Windows: a document saved into itself (the file has a second name, so it
// is written in place) on a really full drive, through the File menu's
// commands.  Under Wine the drive is a tmpfs of 256 KiB that
// tests/win32/full-drive-test mounts and gives Wine as a drive letter;
// KORRIMO_FULL_DRIVE names its root.  The file holds the whole old text
// after the failed save, the whole new one after the save with room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/menu/menu_table.h"
#include "core/editor/document_commands.h"
#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_writing.h"
#include "core/platform/paths.h"
#include "support/fake_editor_window.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

const char* const kWriteError = "Write error; try again! .... or paste it to outer space";

// Fills the drive with a file of its own, leaving `room` bytes free: a file
// of that size is written first and removed once the drive is full.
void Fill(const std::string& filler, std::int64_t room) {
  const std::string spare = filler + ".room";
  WriteBytes(spare, std::string(static_cast<std::size_t>(room), 'r'));
  {
    fs::OutputFile out(filler, fs::OutputFile::Mode::kTruncate);
    const std::string block(4096, 'f');
    try {
      for (;;) {
        out.Write(block);
        out.Flush();
      }
    } catch (const RuntimeError& e) {
      ASSERT_EQ(e.code(), err::kDiskFull) << e.what();
    }
    // Closed by its destructor: what could not be written is dropped.
  }
  std::filesystem::remove(std::filesystem::u8path(spare));
}

std::string Holds(const std::string& path, const std::string& oldText, const std::string& newText) {
  const std::string bytes = ReadBytes(path);
  if (bytes == oldText) return "old";
  if (bytes == newText) return "new";
  return std::to_string(bytes.size()) + " bytes, neither the old text nor the new";
}

TEST(FullDrive, ASaveIntoItselfOnAFullDriveKeepsTheOldTextAndSaysNothingWasWritten) {
  const char* root = std::getenv("KORRIMO_FULL_DRIVE");
  if (!root || !*root)
    GTEST_SKIP() << "no small drive to fill (KORRIMO_FULL_DRIVE): tests/win32/full-drive-test runs this under Wine";
  const std::string dir = fs::JoinPath(root, "korrimo-full-drive");
  fs::MakeDirectory(dir);
  const std::string doc = fs::JoinPath(dir, "letter.txt"), second = fs::JoinPath(dir, "second name.txt");
  const std::string filler = fs::JoinPath(dir, "filler");
  const std::string oldText = std::string(8600 - 2, 'o') + "\r\n", newText = std::string(30000, 'n');
  WriteBytes(doc, oldText);
  std::filesystem::create_hard_link(std::filesystem::u8path(doc), std::filesystem::u8path(second));

  AppContext ctx;
  ScriptedPrompter prompter;
  FakeEditorWindow w(ctx);
  ctx.ui = &prompter;
  ctx.pm.CrLf = "\r\n";
  ctx.pm.CurrentFile = "noname";
  prompter.fileNames = {doc};
  RunMenuCommand(ctx, w, MenuCommand::kOpen);
  ASSERT_EQ(w.Text(), oldText);
  w.SetText(newText);
  auto saveOver = [&] {
    prompter.shown.clear();
    prompter.fileNames = {doc};
    prompter.answers = {msg::kAnswerYes};
    RunMenuCommand(ctx, w, MenuCommand::kSaveAs);
  };

  Fill(filler, 4096);
  if (HasFatalFailure()) return;
  saveOver();
  EXPECT_EQ(prompter.Messages(), (std::vector<std::string>{"Overwrite file?", kWriteError}));
  EXPECT_NE(prompter.LastDetail().find("Nothing was written; the text is still in the editor."), std::string::npos)
      << prompter.LastDetail();
  EXPECT_EQ(Holds(doc, oldText, newText + "\r\n"), "old");
  EXPECT_EQ(Holds(second, oldText, newText + "\r\n"), "old");
  EXPECT_EQ(ctx.pm.TextChanged, 1);

  std::filesystem::remove(std::filesystem::u8path(filler));
  saveOver();
  EXPECT_EQ(prompter.Messages(), std::vector<std::string>{"Overwrite file?"}) << prompter.LastDetail();
  EXPECT_EQ(Holds(doc, oldText, newText + "\r\n"), "new");
  EXPECT_EQ(Holds(second, oldText, newText + "\r\n"), "new");
  EXPECT_EQ(fs::TargetStamp(doc).ino, fs::TargetStamp(second).ino);
  EXPECT_EQ(ctx.pm.TextChanged, 0);
  // Only the two names of the file are left: no copy beside it.
  std::vector<std::string> left = fs::ListRegularFiles(dir);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"letter.txt", "second name.txt"}));
}

}  // namespace
}  // namespace korrimo::test
