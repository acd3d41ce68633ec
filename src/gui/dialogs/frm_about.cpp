#include "dialogs/frm_about.h"

#include "app/frm_editor.h"

namespace korrimo {

// Not yet built.
void mnuabout_Click(frmEditor&) {}

}  // namespace korrimo
