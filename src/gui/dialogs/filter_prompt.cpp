/*
 * Runs the core's filter prompt on the window's shared state.
 */
#include "gui/dialogs/filter_prompt.h"

#include "core/dialogs/filter_prompt.h"
#include "gui/app/frm_editor.h"

namespace korrimo {

// The context's ui must be set already, since ui() dereferences it.
void mnufilter_Click(frmEditor& w) { FileFilterPrompt(w.pm(), w.ui()); }

}  // namespace korrimo
