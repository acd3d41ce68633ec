// The Auto menu's convert command over the main window's port: unsaved text
// offered for saving, the run, and the digest shown as the document from the
// run's first record.
#pragma once

#include "core/app/app_context.h"
#include "core/ui/editor_window.h"

namespace korrimo {

void mnuAuto_Click(AppContext& ctx, EditorWindow& w);

}  // namespace korrimo
