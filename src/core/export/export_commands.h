// The Auto menu's commands over the digests' records: the CSV export of every
// digest in the auto-path, and the reply to the sender of the record at the
// caret.
#pragma once

#include "core/app/app_context.h"
#include "core/ui/editor_window.h"

namespace korrimo {

// The save dialog's filter of the export.
inline constexpr const char* kCsvDialogFilter = "CSV Files (*.csv)|*.csv|All Files (*.*)|*.*";

// Auto > "e&xport CSV ...": asks for the file (a name without an extension
// gets ".csv"; an existing file is asked about as Save as asks), writes the
// records of every digest in the auto-path into it, separated by the user's
// list separator, and says how many records went into which file.
void mnuAutoExport_Click(AppContext& ctx, EditorWindow& w);

// Auto > "&reply": opens the mail program with a reply to the e-mail
// address of the record at the caret, then ticks the record's replied-[x]
// box in the text as an edit that undo takes back.  Without a record there,
// an address in it or a mail program, says which and changes nothing.
void mnuAutoReply_Click(AppContext& ctx, EditorWindow& w);

}  // namespace korrimo
