// The Edit menu: cut, copy and paste through the clipboard, over the main
// window's port.
#pragma once

#include "core/app/app_context.h"
#include "core/ui/editor_window.h"

namespace korrimo {

// Raised each time the Edit menu opens: cut and copy only with a selection.
void mnuEdit_Click(EditorWindow& w);
// The Click event of the Edit menu's items (0 cut, 1 copy, 2 paste).
void mnuEditItem_Click(AppContext& ctx, EditorWindow& w, int index);

}  // namespace korrimo
