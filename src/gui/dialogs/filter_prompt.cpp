#include "dialogs/filter_prompt.h"

#include "app/frm_editor.h"

namespace korrimo {

// Not yet built.
void mnufilter_Click(frmEditor&) {}

}  // namespace korrimo
