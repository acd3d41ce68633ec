#include "editor/clipboard_commands.h"

#include "app/frm_editor.h"

namespace korrimo {

// Not yet built.
void mnuEdit_Click(frmEditor&) {}
void mnuEditItem_Click(frmEditor&, int) {}

}  // namespace korrimo
