#include "editor/document_commands.h"

#include "app/frm_editor.h"

namespace korrimo {

// Not yet built: New, Open, Save as and Close do nothing so far.
void mnuFileItem_Click(frmEditor& w, int index) {
  if (index == 5) w.close();
}

bool QueryCloseMainWindow(frmEditor&) { return true; }
bool ConfirmSave(frmEditor&) { return true; }

}  // namespace korrimo
