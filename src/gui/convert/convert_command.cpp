#include "gui/convert/convert_command.h"

#include <QScrollBar>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "gui/app/frm_editor.h"
#include "core/convert/convert_run.h"
#include "gui/editor/document_commands.h"

namespace korrimo {
namespace {

// Puts the caret at the start of a line and scrolls the line to the top of
// the view, as far as the text goes: a second run of the day shows its own
// records rather than the first run's.
void ShowLineAtTop(TextArea& t, int line) {
  QTextBlock block = t.document()->findBlockByNumber(line);
  if (!block.isValid()) block = t.document()->lastBlock();
  QTextCursor c(block);
  t.setTextCursor(c);
  // Without line wrapping the vertical scroll bar counts lines.
  t.verticalScrollBar()->setValue(block.blockNumber());
  t.ensureCursorVisible();
}

}  // namespace

void mnuAuto_Click(frmEditor& w) {
  PostModule& pm = w.pm();
  // The digest replaces the text area's contents: unsaved changes are
  // offered for saving first, as New and Open do.
  // ConfirmSave reports its own failures; false means nothing was saved.
  if (pm.TextChanged == 1 && !ConfirmSave(w)) return;
  ConvertReport report;
  ConvertOutcome outcome = ConvertRun(
      pm, w.ui(), *w.ctx().clock, [&w](const std::string& text) { w.txtEdit()->SetText(text); }, {}, &report);
  if (outcome != ConvertOutcome::kShown) return;
  // The digest is the document now: ticking a record and saving writes it.
  ShowAsOpened(w, pm.CurrentFile);
  ShowLineAtTop(*w.txtEdit(), static_cast<int>(report.firstRecordLine));
}

}  // namespace korrimo
