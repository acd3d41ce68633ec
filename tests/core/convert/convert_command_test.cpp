// The convert command's glue against the window's port: the digest shown as
// the document, from the run's first record.
#include "core/convert/convert_command.h"

#include <gtest/gtest.h>

#include <string>

#include "support/commands_fixture.h"

namespace korrimo::test {
namespace {

TEST_F(CommandsTest, ConvertShowsTheDigestAsTheDocumentFromTheRunsFirstRecord) {
  WriteBytes(dir / "formpost", "name=Ann");
  w.SetText("unsaved\r\n");
  prompter.answers = {msg::kAnswerNo};  // "Save file?"
  mnuAuto_Click(ctx, w);
  const std::string digest = fs::JoinPath(dir.path(), "1_7_97.txt");  // named as the run names it
  EXPECT_EQ(w.Text(), ReadBytes(digest));
  EXPECT_EQ(w.caption, "korrimo editor: " + digest);
  EXPECT_EQ(ctx.pm.CurrentFile, digest);
  EXPECT_TRUE(w.closeEnabled);
  EXPECT_EQ(w.topLine, 0u);
  EXPECT_EQ(ctx.pm.TextChanged, 0);

  // A second run of the day is shown from its own first record; nothing to
  // convert leaves the window as it was.
  WriteBytes(dir / "formpos1", "name=Bob");
  mnuAuto_Click(ctx, w);
  ASSERT_TRUE(w.topLine.has_value());
  std::vector<std::string> lines;
  const std::string text = w.Text();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_LT(*w.topLine + 3, lines.size());
  EXPECT_GT(*w.topLine, 0u);
  EXPECT_EQ(lines[*w.topLine].rfind("issued:  ", 0), 0u);
  EXPECT_EQ(lines[*w.topLine + 3], "name: Bob");
}

}  // namespace
}  // namespace korrimo::test
