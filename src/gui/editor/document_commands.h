// The File menu's document commands and the recent-files list.
#pragma once

namespace korrimo {
class frmEditor;

// The Click event of the File menu's items (0 new, 1 open, 2 save as,
// 3 close, 5 quit).
void mnuFileItem_Click(frmEditor& w, int index);
// Asked before the main window closes; false keeps it open.
bool QueryCloseMainWindow(frmEditor& w);
}  // namespace korrimo
