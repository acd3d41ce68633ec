// The Auto menu's convert command.
#pragma once

namespace korrimo {
class frmEditor;

void mnuAuto_Click(frmEditor& w);
}  // namespace korrimo
