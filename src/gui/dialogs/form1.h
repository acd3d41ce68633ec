// The auto-path dialog.
#pragma once

class QWidget;

namespace korrimo {
struct AppContext;
class frmEditor;

// Opens the auto-path dialog modally over parent and returns when it closes.
void OpenAutoPathDialog(AppContext& ctx, QWidget* parent);
void mnuAutoDir_Click(frmEditor& w);
}  // namespace korrimo
