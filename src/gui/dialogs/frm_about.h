// The about box.
#pragma once

namespace korrimo {
class frmEditor;

void mnuabout_Click(frmEditor& w);
}  // namespace korrimo
