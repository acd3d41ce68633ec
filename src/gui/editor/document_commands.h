// The File menu's document commands and the recent-files list.
#pragma once

namespace korrimo {
class frmEditor;

// The Click event of the File menu's items (0 new, 1 open, 2 save as,
// 3 close, 5 quit).
void mnuFileItem_Click(frmEditor& w, int index);
// Asked before the main window closes; false keeps it open.
bool QueryCloseMainWindow(frmEditor& w);
// Offers to save unsaved changes before they would be replaced.  Returns false
// when the user asked to save and nothing was saved (the dialog was cancelled,
// the name was empty or the write failed): the calling command then stops and
// keeps the text.  Callers call it only when TextChanged is 1.
bool ConfirmSave(frmEditor& w);
}  // namespace korrimo
