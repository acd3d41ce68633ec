// The Edit menu: cut, copy and paste through the clipboard.
#pragma once

namespace korrimo {
class frmEditor;

// Raised each time the Edit menu opens.
void mnuEdit_Click(frmEditor& w);
// The Click event of the Edit menu's items (0 cut, 1 copy, 2 paste).
void mnuEditItem_Click(frmEditor& w, int index);
}  // namespace korrimo
