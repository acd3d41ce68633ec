#include "core/convert/convert_command.h"

#include <string>

#include "core/convert/convert_run.h"
#include "core/editor/document_commands.h"

namespace korrimo {

void mnuAuto_Click(AppContext& ctx, EditorWindow& w) {
  PostModule& pm = ctx.pm;
  // The digest replaces the window's text: unsaved changes are offered for
  // saving first, as New and Open do.  ConfirmSave reports its own
  // failures; false means nothing was saved.
  if (pm.TextChanged == 1 && !ConfirmSave(ctx, w)) return;
  ConvertReport report;
  if (ConvertRun(pm, *ctx.ui, *ctx.clock, {}, report) != ConvertOutcome::kConverted) return;
  // The digest as the run wrote it, read once.
  const ConvertOutcome shown =
      ShowConvertedDigest(pm, *ctx.ui, [&w](const std::string& text) { w.SetText(text); }, report);
  if (shown != ConvertOutcome::kShown) return;
  // The digest is the document now: ticking a record and saving writes it.
  ShowAsOpened(w, pm.CurrentFile);
  // A second run of the day shows its own records rather than the first
  // run's.
  w.ShowLineAtTop(report.firstRecordLine);
}

}  // namespace korrimo
