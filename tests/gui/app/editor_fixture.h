// The main window started on a temporary application directory, with the
// helpers the editor's tests share: choosing menu items, reading the caption
// and the text, and selecting text.
#pragma once

#include <QTextCursor>

#include "core/editor/document_commands.h"
#include "gui/app/frm_editor.h"
#include "gui/platform/text_area.h"
#include "support/gui_fixture.h"

namespace korrimo::test {

class EditorTest : public MainWindowTest {
 protected:
  void SetUp() override { StartWindow(); }

  void File(MenuCommand command) { win->item(command)->trigger(); }
  // Opens name through the Open command's dialog.
  void OpenFile(const std::string& name) {
    prompter.fileNames.push_back(name);
    File(MenuCommand::kOpen);
  }
  std::string Caption() { return DisplayToBytes(win->windowTitle()); }
  std::string Text() { return win->txtEdit()->Text(); }
  PostModule& pm() { return ctx.pm; }
  std::string Path(const std::string& name) { return appDir / name; }

  // Types text at the end, as the user would.
  void Type(const QString& text) {
    win->txtEdit()->moveCursor(QTextCursor::End);
    QTest::keyClicks(win->txtEdit(), text);
  }
  void Select(int from, int to) {
    QTextCursor c = win->txtEdit()->textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    win->txtEdit()->setTextCursor(c);
  }
  // The file names of the recent-files entries, in menu order.
  std::vector<std::string> RecentNames() {
    std::vector<std::string> out;
    for (int i = 1; i <= ctx.pm.RecentCount; ++i) out.push_back(RecentEntryName(RecentEntry(*win, i)));
    return out;
  }
};

}  // namespace korrimo::test
