#include "core/editor/clipboard_commands.h"

#include <string>

namespace korrimo {

void mnuEdit_Click(EditorWindow& w) { w.EnableCutAndCopy(w.SelLength() > 0); }

// Every one of them marks the document.  Without a usable clipboard cut
// does not delete the text it could not keep, and paste puts nothing in.
void mnuEditCut_Click(AppContext& ctx, EditorWindow& w) {
  ctx.pm.TextChanged = 1;
  if (w.PutOnClipboard(w.SelText())) w.ReplaceSelection("");
}

void mnuEditCopy_Click(AppContext& ctx, EditorWindow& w) {
  ctx.pm.TextChanged = 1;
  w.PutOnClipboard(w.SelText());
}

void mnuEditPaste_Click(AppContext& ctx, EditorWindow& w) {
  ctx.pm.TextChanged = 1;
  // A paste that would take the text past its limit is refused by the
  // window, which says so.
  w.ReplaceSelection(w.ClipboardText().value_or(std::string()));
}

}  // namespace korrimo
