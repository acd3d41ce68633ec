#include "convert/convert_command.h"

#include "app/frm_editor.h"

namespace korrimo {

// Not yet built.
void mnuAuto_Click(frmEditor&) {}

}  // namespace korrimo
