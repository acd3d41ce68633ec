#include "dialogs/form1.h"

#include "app/frm_editor.h"

namespace korrimo {

// Not yet built.
void OpenAutoPathDialog(AppContext&, QWidget*) {}
void mnuAutoDir_Click(frmEditor& w) { OpenAutoPathDialog(w.ctx(), &w); }

}  // namespace korrimo
