// The file-filter prompt.
#pragma once

namespace korrimo {
class frmEditor;

void mnufilter_Click(frmEditor& w);
}  // namespace korrimo
