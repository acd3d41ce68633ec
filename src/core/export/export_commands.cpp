/*
 * Carries out two menu commands on digest records. The export settles the target's name, reads the
 * auto-path's digests, builds the whole CSV in memory and saves it last, so a failed read leaves
 * the target untouched. The reply works on the editor's text: it turns the caret into a byte
 * offset, parses the text, finds the record there, hands a mailto: URI to the desktop and then
 * edits the bracket line. A step that fails ends the command with a message box.
 */
#include "core/export/export_commands.h"

#include <algorithm>

#include "core/export/csv_export.h"
#include "core/export/digest_records.h"
#include "core/export/export_run.h"
#include "core/export/reply.h"
#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_writing.h"
#include "core/platform/list_separator.h"
#include "core/platform/paths.h"

namespace korrimo {
namespace {

std::string FullName(const std::string& name) {
  return fs::IsAbsolutePath(name) ? name : fs::JoinPath(fs::CurrentDirectory(), name);
}

}  // namespace

void mnuAutoExport_Click(AppContext& ctx, EditorWindow&) {
  Prompter& ui = *ctx.ui;
  FileDialogOptions dialog;
  dialog.Filter = kCsvDialogFilter;
  dialog.InitialName = "forms.csv";
  std::optional<std::string> chosen = ui.FileDialog(FileDialogAction::kSave, dialog);
  if (!chosen || chosen->empty()) return;
  std::string name;
  try {
    name = FullName(*chosen);
    // The dot is looked for in the last part of the path, so a dotted folder does not count:
    // "/data.d/forms" becomes "/data.d/forms.csv", and "forms.txt" stays. This comes before the
    // existence check, so that the overwrite question is about the name really written.
    if (fs::BaseName(name).find('.') == std::string::npos) name += ".csv";
    if (fs::FileExists(name) &&
        ui.MsgBox("Overwrite file?", msg::kYesNoQuestion, {}, name) != msg::kAnswerYes)
      return;
  } catch (const RuntimeError& e) {
    ui.MsgBox("the file cannot be written: " + *chosen, msg::kExclamation, {}, DetailText(e));
    return;
  }
  std::vector<csv::DigestRecords> digests;
  try {
    digests = exporter::ReadFolderDigests(ctx.pm.AutoPath);
  } catch (const RuntimeError& e) {
    ui.MsgBox("the digests cannot be read: " + ctx.pm.AutoPath, msg::kExclamation, {},
              DetailText(e, "Nothing was written."));
    return;
  }
  std::size_t count = 0;
  const std::string text = csv::ExportCsv(digests, ListSeparator(), &count);
  try {
    fs::SaveFile(name, text);
  } catch (const RuntimeError& e) {
    // A spreadsheet that has the file open holds it on Windows: the cause
    // says so, and the file keeps what it held.
    ui.MsgBox("the file cannot be written: " + name, msg::kExclamation, {},
              DetailText(e, "If another program (a spreadsheet) has the file open, close it there and export "
                            "again. The file was left as it was."));
    return;
  }
  ui.MsgBox(std::to_string(count) + (count == 1 ? " record" : " records") + " exported to " + name);
}

void mnuAutoReply_Click(AppContext& ctx, EditorWindow& w) {
  Prompter& ui = *ctx.ui;
  const std::string text = w.Text();
  // The caret's line as a place in the text's bytes.
  std::size_t offset = 0;
  for (std::size_t line = w.CaretLine(); line > 0 && offset < text.size(); --line) {
    const std::size_t lf = text.find('\n', offset);
    offset = lf == std::string::npos ? text.size() : lf + 1;
  }
  // The records' text lines are views into text and r points into records, so both must stay alive
  // and unchanged until the URI is built.
  const std::vector<digest::Record> records = digest::ParseDigest(text);
  const digest::Record* r = digest::RecordAt(records, offset);
  // Text between records is in the list as a record too, so a pointer that is not null is not
  // enough.
  if (!r || r->outside) {
    ui.MsgBox("no record at the caret", msg::kOk, {},
              "Put the caret into a record of a digest (from its \"issued:\" line to its numbered separator line) "
              "and choose reply again.");
    return;
  }
  const std::string address = reply::AddressOf(*r);
  if (address.empty()) {
    ui.MsgBox("no e-mail address in this record", msg::kOk, {},
              "None of the record's fields holds one e-mail address; nothing was changed.");
    return;
  }
  if (!ui.OpenMailto(reply::MailtoUri(*r, address))) {
    ui.MsgBox("no mail program for mailto: links", msg::kOk, {},
              "The desktop has no program set up to write mail (its handler for mailto: links); nothing was "
              "changed. Set one up as your desktop's default e-mail program, or write to " + address + ".");
    return;
  }
  // From here on the mail program has been opened; a record without a bracket line has no box to
  // tick.
  if (r->bracketLine == std::string::npos) return;
  const std::string line = text.substr(r->bracketLine, r->bracketLength);
  const std::string ticked = digest::TickBox(line, "replied");
  // A box that already holds "x" gives back the same line, and the text is then not edited.
  if (ticked == line) return;
  // The line feeds before the bracket line give its index from 0, the same count the caret loop
  // above uses.
  const auto lineIndex = static_cast<std::size_t>(
      std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(r->bracketLine), '\n'));
  w.ReplaceLine(lineIndex, ticked);
}

}  // namespace korrimo
