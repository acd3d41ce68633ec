// The Edit menu: cut, copy and paste through the clipboard, over the main
// window's port.
#pragma once

#include "core/app/app_context.h"
#include "core/ui/editor_window.h"

namespace korrimo {

// Raised each time the Edit menu opens: cut and copy only with a selection.
void mnuEdit_Click(EditorWindow& w);
// The Edit menu's cut, copy and paste.
void mnuEditCut_Click(AppContext& ctx, EditorWindow& w);
void mnuEditCopy_Click(AppContext& ctx, EditorWindow& w);
void mnuEditPaste_Click(AppContext& ctx, EditorWindow& w);

}  // namespace korrimo
