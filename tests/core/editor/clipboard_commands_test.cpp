// The Edit menu's clipboard rules against the window's port, with and
// without a clipboard.
#include "core/editor/clipboard_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "core/editor/document.h"
#include "support/commands_fixture.h"

namespace korrimo::test {
namespace {

TEST_F(CommandsTest, TheClipboardRulesHoldWithAndWithoutAClipboard) {
  w.SetText("K\xF6ln\r\nBonn\r\n");
  ctx.pm.TextChanged = 0;
  mnuEdit_Click(w);
  EXPECT_EQ(w.cutAndCopyEnabled, false);
  w.Select(0, 4);
  mnuEdit_Click(w);
  EXPECT_EQ(w.cutAndCopyEnabled, true);

  // Copy marks the document and puts the selection's bytes on the clipboard.
  RunMenuCommand(ctx, w, MenuCommand::kCopy);
  EXPECT_EQ(w.clipboard, "K\xF6ln");
  EXPECT_EQ(ctx.pm.TextChanged, 1);
  // Cut takes it away; paste puts the clipboard's text over the selection.
  RunMenuCommand(ctx, w, MenuCommand::kCut);
  EXPECT_EQ(w.Text(), "\r\nBonn\r\n");
  w.clipboard = "Berlin\r\nHamburg";
  w.Select(2, 6);
  RunMenuCommand(ctx, w, MenuCommand::kPaste);
  EXPECT_EQ(w.Text(), "\r\nBerlin\r\nHamburg\r\n");

  // Without a clipboard cut keeps the text it could not keep elsewhere, and
  // each command still marks the document.
  w.clipboard.reset();
  w.Select(2, 8);
  ctx.pm.TextChanged = 0;
  RunMenuCommand(ctx, w, MenuCommand::kCut);
  EXPECT_EQ(w.Text(), "\r\nBerlin\r\nHamburg\r\n");
  EXPECT_EQ(ctx.pm.TextChanged, 1);

  // A paste past the limit is refused and says so.
  w.clipboard = std::string(editor::kMaxDocumentChars, 'x');
  RunMenuCommand(ctx, w, MenuCommand::kPaste);
  EXPECT_EQ(prompter.Messages(), std::vector<std::string>{"More text than the editor can handle!"});
  EXPECT_EQ(w.Text(), "\r\nBerlin\r\nHamburg\r\n");
}

}  // namespace
}  // namespace korrimo::test
