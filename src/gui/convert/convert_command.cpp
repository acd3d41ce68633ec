#include "convert/convert_command.h"

#include <QString>

#include "app/frm_editor.h"
#include "convert/convert_run.h"
#include "editor/document_commands.h"

namespace korrimo {

void mnuAuto_Click(frmEditor& w) {
  PostModule& pm = w.pm();
  // The digest replaces the text area's contents: unsaved changes are
  // offered for saving first, as New and Open do.
  // ConfirmSave reports its own failures; false means nothing was saved.
  if (pm.TextChanged == 1 && !ConfirmSave(w)) return;
  ConvertOutcome outcome =
      ConvertRun(pm, w.ui(), *w.ctx().clock, [&w](const std::string& text) { w.txtEdit()->SetText(text); });
  if (outcome == ConvertOutcome::kShown)
    w.setWindowTitle(QStringLiteral("korrimo editor:  ") + QString::fromStdString(pm.CurrentFile));
}

}  // namespace korrimo
