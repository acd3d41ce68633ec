#include "convert/convert_run.h"

#include <limits>
#include <set>

#include "convert/formpost_decoder.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "settings/settings.h"

namespace korrimo {
namespace {

// Makes the auto-path the current directory.  An auto-path that is not (or no
// longer) a directory counts as not found, so that the user is offered to
// choose another one.
void EnterAutoPath(const std::string& path) {
  try {
    fs::ChangeDirectory(path);
  } catch (const RuntimeError&) {
    if (!fs::DirectoryExists(path)) throw RuntimeError(err::kFileNotFound, path);
    throw;
  }
}

bool SameDirectory(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  try {
    fs::FileStamp sa = fs::StatFile(a), sb = fs::StatFile(b);
    return sa.dev == sb.dev && sa.ino == sb.ino;
  } catch (const RuntimeError&) {
    return false;
  }
}

// The list's files that this run may still convert, taken from the end.
class Candidates {
 public:
  Candidates(const std::string& digestFile, bool inProgramDir) : digest_(digestFile), programDir_(inProgramDir) {}

  // The last convertible entry of the list, or nullptr.
  const std::string* Last(const FileList& list) const {
    const auto& names = list.Names();
    for (auto it = names.rbegin(); it != names.rend(); ++it)
      if (!IsProtectedName(*it, digest_, programDir_) && !failed_.count(*it)) return &*it;
    return nullptr;
  }
  void LeaveOut(const std::string& name) { failed_.insert(name); }

 private:
  std::string digest_;
  bool programDir_;
  std::set<std::string> failed_;
};

// Appends one record and makes it durable before the caller may delete its
// source: the record's bytes are synced, and when this write created the
// digest, its directory entry too.
void AppendRecord(const std::string& digestFile, const std::string& record) {
  fs::OutputFile out(digestFile, fs::OutputFile::Mode::kAppend);
  out.Write(record);
  out.Sync();
  const bool created = out.Created();
  out.Close();
  if (created) fs::SyncDirectory(".");
}

void ReportFailure(Prompter& ui, int code) {
  ui.MsgBox("auto!fuct: " + std::to_string(code), msg::kOk, {});
}

}  // namespace

bool IsProtectedName(const std::string& name, const std::string& digestFile, bool inProgramDir) {
  return name == digestFile || LooksLikeDigestName(name) || name == kSettingsFileName || name == kSettingsTempName ||
         (inProgramDir && name == kProgramFileName);
}

ConvertOutcome ConvertRun(PostModule& pm, Prompter& ui, const Clock& clock, const SetTextFn& setText,
                          const ConvertOptions& options) {
  try {
    EnterAutoPath(pm.AutoPath);
    pm.DigestFile = DigestFileName(clock.Now());
    pm.File1.Path = pm.AutoPath;
    pm.File1.Pattern = pm.FileFilter;
    pm.File1.Refresh();

    Candidates candidates(pm.DigestFile, SameDirectory(".", pm.AppDir));
    const std::string* next = candidates.Last(pm.File1);
    if (!next) {
      ui.MsgBox("No formpost files in directory: " + pm.AutoPath, msg::kOk, {});
      return ConvertOutcome::kNoFiles;
    }

    std::int16_t number = options.recordsBefore;
    pm.DecodedText.clear();
    while (next) {
      const std::string name = *next;
      const bool decoded = DecodeFormpostFile(pm, ui, name);
      if (number == std::numeric_limits<std::int16_t>::max()) throw RuntimeError(err::kOverflow, "record number");
      ++number;
      AppendRecord(pm.DigestFile, FormatRecord(fs::FileDateTimeText(name), pm.DecodedText, number));
      // A file whose decoding failed stays for the next run to try again.
      if (decoded)
        fs::DeleteFile(name);
      else
        candidates.LeaveOut(name);
      pm.File1.Refresh();
      pm.DecodedText.clear();
      next = candidates.Last(pm.File1);
    }

    fs::OutputFile out(pm.DigestFile, fs::OutputFile::Mode::kAppend);
    out.Write(SignatureLine());
    out.Close();

    const bool shown = ShowDigest(pm, ui, setText);
    pm.TextChanged = 0;
    if (!shown) return ConvertOutcome::kTooLong;
    // The text area now holds the digest, not the document that was open: a
    // later save must not write it over that document's file.
    pm.CurrentFile = "noname";
    return ConvertOutcome::kShown;
  } catch (const RuntimeError& e) {
    if (e.code() != err::kFileNotFound) {
      ReportFailure(ui, e.code());
      return ConvertOutcome::kEnded;
    }
  }
  // File not found: the user may choose another auto-path.  A failure while
  // the dialog opens ends the command with its code, also when it is another
  // "file not found", rather than opening the dialog again and again.
  try {
    ui.AutoPathDialog();
  } catch (const RuntimeError& e) {
    ReportFailure(ui, e.code());
  }
  return ConvertOutcome::kEnded;
}

}  // namespace korrimo
