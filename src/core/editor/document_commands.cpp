#include "core/editor/document_commands.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>

#include "core/editor/document.h"
#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/file_dates.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"
#include "core/platform/paths.h"

namespace korrimo {
namespace {

constexpr const char* kUntitledCaption = "korrimo editor:  noname";
constexpr const char* kUntitled = "noname";

bool IsUntitled(const PostModule& pm);
std::string FullName(const std::string& name);

// The open and save dialogs of the document commands.  For a document with
// a name, the save dialog offers that name and the open dialog starts in its
// folder.
FileDialogOptions DocumentDialog(const PostModule& pm, FileDialogAction action) {
  FileDialogOptions options{"All Files (*.*)|*.*|Text Files (*.txt)|*.txt|Batch Files (*.bat)|*.bat", 2, {}, {}};
  if (IsUntitled(pm) || pm.CurrentFile.empty()) return options;
  const std::string name = FullName(pm.CurrentFile);
  if (action == FileDialogAction::kSave)
    options.InitialName = name;
  else
    options.InitialDir = fs::DirName(name);
  return options;
}

bool IsUntitled(const PostModule& pm) { return pm.CurrentFile == kUntitled; }

// The name the document's questions and messages show: the full name, also
// for a name that the current directory completes.
std::string FullName(const std::string& name) {
  if (name.empty() || fs::IsAbsolutePath(name)) return name;
  try {
    return fs::JoinPath(fs::CurrentDirectory(), name);
  } catch (const RuntimeError&) {
    return name;
  }
}

std::string WriteAdvice(const Prompter& ui) {
  return "Nothing was written; the text is still in the editor. Save it under another name (" +
         ui.MenuPath("File", "save as...") + ").";
}

// What a failed save left in the file, and what to do: a file written into
// itself that could not be put back may hold part of the new text.
std::string WriteAdvice(const Prompter& ui, const RuntimeError& e) {
  if (dynamic_cast<const fs::PartlyWrittenError*>(&e))
    return "The file could not be put back as it was: it may hold part of the new text. The whole text is still in "
           "the editor; save it again, or under another name (" +
           ui.MenuPath("File", "save as...") + ").";
  return WriteAdvice(ui);
}

// A failure's detail: the file the command was about, the cause, and where
// the failing step was about another file or folder (its folder, a link's
// target), that one too; a temporary file beside it is no news to the user.
std::string FailureDetail(const RuntimeError& e, const std::string& name, const std::string& advice) {
  std::string cause = CauseSentence(e);
  const std::string file = FullName(name);
  const std::string subject = FullName(e.subject());
  if (fs::IsAbsolutePath(subject) && subject != file && fs::DirName(subject) != fs::DirName(file))
    cause = subject + ": " + cause;
  return DetailText(file, cause, advice);
}

// "File@err:" and the code; below it the file the command was writing (when
// it is known), the cause and what to do.
void ShowFileError(Prompter& ui, const RuntimeError& e, const std::string& name = {}) {
  ui.MsgBox("File@err:" + std::to_string(e.code()), msg::kOk, {},
            name.empty() ? DetailText(FullName(e.subject()), CauseSentence(e), WriteAdvice(ui, e))
                         : FailureDetail(e, name, WriteAdvice(ui, e)));
}

// Writes the window's text to the file in the document's line-end style;
// the file is then the one the document belongs to.
void WriteText(AppContext& ctx, EditorWindow& w, const std::string& name) {
  PostModule& pm = ctx.pm;
  try {
    pm.Origin = editor::WriteDocumentFile(name, editor::DocumentFileBytes(w.Text(), pm.DocumentLineEnd));
  } catch (const fs::PutBackError&) {
    // Written over and put back as it was: still the file the text came
    // from (or the one the user said to write over), only with new times,
    // which the next save is not to take for another program's change.
    if (pm.Origin.name == name) {
      try {
        pm.Origin = {name, fs::TargetStamp(name), fs::ChangeTime(name)};
      } catch (const RuntimeError&) {
        // Looked at again by the next save.
      }
    }
    throw;
  }
  TellOfInterruptedSaves(*ctx.ui, editor::InterruptedSaves(name));
}

// Empties the window for a new, untitled document.
void EmptyDocument(AppContext& ctx, EditorWindow& w) {
  w.SetText("");
  ctx.pm.DocumentLineEnd = editor::LineEnd::kCrLf;
  ctx.pm.Origin = {};
}


// Asks before the text is written over its own file when that file changed
// on disk since it was loaded or saved (another program saved it, a run
// appended to a digest).  No keeps both the file and the text.
bool MayWriteOverChanges(Prompter& ui, const std::string& name) {
  return ui.MsgBox("The file changed on disk since it was loaded. Overwrite it with the editor's text?",
                   msg::kYesNoQuestion, {},
                   DetailText(FullName(name), "",
                              "No keeps both: the file stays as it is on disk, and the text stays in the "
                              "editor, to be saved under another name (" +
                                  ui.MenuPath("File", "save as...") + ").")) == msg::kAnswerYes;
}

// True when name is the document's own file and nothing stands there any
// more: another program deleted or moved it since it was loaded or saved.
bool IsGoneSinceLoaded(const PostModule& pm, const std::string& name) {
  return !pm.Origin.name.empty() && name == pm.Origin.name && !fs::FileExists(name) &&
         !fs::IsPresentButNotRegular(name);
}

// Asks before the text is written again to its own file, which went away.
// No keeps the text, unsaved.
bool MaySaveAgain(Prompter& ui, const std::string& name) {
  return ui.MsgBox("The file is no longer there. Save it again?", msg::kYesNoQuestion, {},
                   DetailText(FullName(name), "It was deleted or moved since it was loaded or saved.",
                              "Yes writes the editor's text there again; No keeps the text in the editor, "
                              "unsaved.")) == msg::kAnswerYes;
}

// Which "Overwrite file?" a save asks before it writes over an existing file.
enum class Overwrite {
  kOtherFile,    // a file the user chose: No, the default, keeps that file
  kOwnChanges,   // the document's own file, with changes since the last save:
                 // Yes, the default, keeps them, No discards them
  kNotAsked,     // Save: the document's own file is written without the question
};

// "Overwrite file?" with the file's full name below it, and, where No throws
// away the user's changes, what each answer does, with Yes as the default.
bool MayOverwrite(Prompter& ui, const std::string& name, Overwrite kind = Overwrite::kOtherFile) {
  if (kind == Overwrite::kOwnChanges)
    return ui.MsgBox("Overwrite file?", msg::kYesNoQuestionYesDefault, {},
                     DetailText(FullName(name), "",
                                "Yes saves your changes in it; No discards your changes to " + fs::BaseName(name) +
                                    ".")) == msg::kAnswerYes;
  return ui.MsgBox("Overwrite file?", msg::kYesNoQuestion, {}, FullName(name)) == msg::kAnswerYes;
}

enum class WriteOver { kWrite, kDeclined, kKept };

// SaveTextAs with the kind of "Overwrite file?" it asks.
SaveResult WriteTextAs(AppContext& ctx, EditorWindow& w, const std::string& name, Overwrite kind);

// Asks before a save writes over the existing file name: "Overwrite file?",
// or, when the file changed on disk since the document was loaded or saved,
// whether to write over those changes (then "Overwrite file?" is not asked
// as well).  A question may stand open for minutes (a conversion in another
// window appends to the digest shown here meanwhile): the file is looked at
// again after each answer, and a change since is asked about before anything
// is written.  kKept: the user keeps the changed file (and the text).
WriteOver AskBeforeWritingOver(AppContext& ctx, const std::string& name, Overwrite kind) {
  bool overwriteAsked = kind == Overwrite::kNotAsked;
  std::optional<fs::FileStamp> accepted;  // the changed file the user said Yes to
  for (;;) {
    if (!editor::ChangedOnDisk(name, ctx.pm.Origin)) {
      if (overwriteAsked || accepted) return WriteOver::kWrite;
      if (!MayOverwrite(*ctx.ui, name, kind)) return WriteOver::kDeclined;
      overwriteAsked = true;
      continue;
    }
    // A file that is gone counts as a change of its own (an empty stamp).
    const fs::FileStamp now = [&name] {
      try {
        return fs::TargetStamp(name);
      } catch (const RuntimeError& e) {
        if (e.code() != err::kFileNotFound) throw;
        return fs::FileStamp{};
      }
    }();
    if (accepted && *accepted == now) return WriteOver::kWrite;
    if (!MayWriteOverChanges(*ctx.ui, name)) return WriteOver::kKept;
    accepted = now;
  }
}

// Opens a chosen name as Open does: the name becomes CurrentFile and the
// document counts as unchanged after the load.  A load that fails or is
// refused keeps the earlier name and flag.
void OpenNamed(AppContext& ctx, EditorWindow& w, const std::string& name) {
  PostModule& pm = ctx.pm;
  const std::string earlier = pm.CurrentFile;
  pm.CurrentFile = name;
  // The file shown is not read again only while the text is what was read:
  // after Save as the caption still names the file loaded before, which the
  // text no longer is, and changes the user declined to save are dropped for
  // the file they asked for.
  const bool evenIfShown = earlier != name || pm.TextChanged == 1;
  if (OpenDocument(ctx, w, pm.CurrentFile, evenIfShown) == OpenResult::kNotLoaded) {
    pm.CurrentFile = earlier;
    return;
  }
  pm.TextChanged = 0;
}

void NewCommand(AppContext& ctx, EditorWindow& w) {
  PostModule& pm = ctx.pm;
  if (pm.TextChanged == 1 && !ConfirmSave(ctx, w)) return;
  EmptyDocument(ctx, w);
  pm.CurrentFile = kUntitled;
  w.SetCaption("korrimo editor:  " + pm.CurrentFile);
  pm.TextChanged = 0;
}

void OpenCommand(AppContext& ctx, EditorWindow& w) {
  if (ctx.pm.TextChanged == 1 && !ConfirmSave(ctx, w)) return;
  std::optional<std::string> chosen =
      ctx.ui->FileDialog(FileDialogAction::kOpen, DocumentDialog(ctx.pm, FileDialogAction::kOpen));
  if (!chosen) return;
  OpenNamed(ctx, w, *chosen);
}

void SaveAsCommand(AppContext& ctx, EditorWindow& w) {
  PostModule& pm = ctx.pm;
  std::optional<std::string> chosen =
      ctx.ui->FileDialog(FileDialogAction::kSave, DocumentDialog(pm, FileDialogAction::kSave));
  if (!chosen) return;
  pm.CurrentFile = *chosen;
  // SaveTextAs clears TextChanged when, and only when, it wrote the text;
  // the caption then names the file the text now is, as after Open.
  if (SaveTextAs(ctx, w, pm.CurrentFile) == SaveResult::kWritten) w.SetCaption(kLoadedCaption + pm.CurrentFile);
}

// Writes the text to the document's own file without "Overwrite file?", but
// not over changes another program made to it since (that is asked); an
// untitled document is named in the save dialog first.
void SaveCommand(AppContext& ctx, EditorWindow& w) {
  PostModule& pm = ctx.pm;
  if (IsUntitled(pm) || pm.CurrentFile.empty()) return SaveAsCommand(ctx, w);
  try {
    if (IsGoneSinceLoaded(pm, pm.CurrentFile)) {
      if (!MaySaveAgain(*ctx.ui, pm.CurrentFile)) return;
    } else if (AskBeforeWritingOver(ctx, pm.CurrentFile, Overwrite::kNotAsked) == WriteOver::kKept) {
      return;
    }
    WriteText(ctx, w, pm.CurrentFile);
  } catch (const RuntimeError& e) {
    ctx.ui->MsgBox("Write error; try again! .... or paste it to outer space", msg::kExclamation, {},
                   FailureDetail(e, pm.CurrentFile, WriteAdvice(*ctx.ui, e)));
    return;
  }
  pm.TextChanged = 0;
}

void CloseCommand(AppContext& ctx, EditorWindow& w) {
  PostModule& pm = ctx.pm;
  if (IsUntitled(pm)) {
    // An untitled text is written only under a name the user chooses: a
    // changed one is offered for saving as New does, an unchanged one has
    // nothing to keep.
    if (pm.TextChanged == 1 && !ConfirmSave(ctx, w)) return;
  } else {
    // A failed write, or a file changed on disk that the user keeps, keeps
    // the text, so that it can be saved elsewhere.  Where the text holds
    // changes, the answer that keeps them is the default.
    const SaveResult r = WriteTextAs(ctx, w, pm.CurrentFile,
                                     pm.TextChanged == 1 ? Overwrite::kOwnChanges : Overwrite::kOtherFile);
    if (r == SaveResult::kFailed || r == SaveResult::kKept) return;
  }
  EmptyDocument(ctx, w);
  w.SetCaption(kUntitledCaption);
  w.EnableClose(false);
  pm.CurrentFile = kUntitled;
  pm.TextChanged = 0;
}

// The File menu's error trap around one command.
void Trapped(AppContext& ctx, EditorWindow& w, void (*command)(AppContext&, EditorWindow&)) {
  try {
    command(ctx, w);
  } catch (const RuntimeError& e) {
    ShowFileError(*ctx.ui, e);
  }
}

}  // namespace

void mnuFileNew_Click(AppContext& ctx, EditorWindow& w) { Trapped(ctx, w, NewCommand); }
void mnuFileOpen_Click(AppContext& ctx, EditorWindow& w) { Trapped(ctx, w, OpenCommand); }
void mnuFileSave_Click(AppContext& ctx, EditorWindow& w) { Trapped(ctx, w, SaveCommand); }
void mnuFileSaveAs_Click(AppContext& ctx, EditorWindow& w) { Trapped(ctx, w, SaveAsCommand); }
void mnuFileClose_Click(AppContext& ctx, EditorWindow& w) { Trapped(ctx, w, CloseCommand); }
// Asks the window to close, which runs QueryCloseMainWindow.
void mnuFileQuit_Click(AppContext&, EditorWindow& w) { w.RequestClose(); }

std::vector<std::string> CommandLineFiles(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  for (const std::string& a : args)
    if (!a.empty()) names.push_back(FullName(a));
  return names;
}

void OpenFromCommandLine(AppContext& ctx, EditorWindow& w, const std::vector<std::string>& names) {
  if (names.empty()) return;
  if (names.size() > 1) {
    std::string others;
    for (std::size_t i = 1; i < names.size(); ++i) others += "\n" + names[i];
    ctx.ui->MsgBox("the editor shows one file at a time: the first one given", msg::kOk, {},
                   DetailText(names.front(), "", "Not opened:" + others));
  }
  try {
    OpenNamed(ctx, w, names.front());
  } catch (const RuntimeError& e) {
    ShowFileError(*ctx.ui, e);
  }
}

bool QueryCloseMainWindow(AppContext& ctx, EditorWindow& w) {
  return ctx.pm.TextChanged != 1 || ConfirmSave(ctx, w);
}

bool ConfirmSave(AppContext& ctx, EditorWindow& w) {
  PostModule& pm = ctx.pm;
  Prompter& ui = *ctx.ui;
  const std::string earlier = pm.CurrentFile;
  try {
    // An untitled text has no file of its own, whatever a file named
    // "noname" in the current directory holds.
    if (!IsUntitled(pm) && fs::FileExists(pm.CurrentFile)) {
      const WriteOver answer = AskBeforeWritingOver(ctx, pm.CurrentFile, Overwrite::kOwnChanges);
      if (answer == WriteOver::kKept) return false;
      if (answer == WriteOver::kDeclined) return true;
    } else {
      // Yes, the default, keeps the text.
      if (ui.MsgBox("Save file?", msg::kYesNoQuestionYesDefault, {},
                    IsUntitled(pm)
                        ? "The text has no file name yet: Yes lets you choose one; No discards the text."
                        : DetailText(FullName(pm.CurrentFile), "There is no file of that name.",
                                     "Yes lets you choose where to save the text; No discards your changes to " +
                                         fs::BaseName(pm.CurrentFile) + ".")) == msg::kAnswerNo)
        return true;
      std::optional<std::string> chosen = ui.FileDialog(FileDialogAction::kSave, DocumentDialog(pm, FileDialogAction::kSave));
      if (!chosen) return false;
      pm.CurrentFile = *chosen;
      // The save dialog asks nothing of its own: a file it names is not
      // written over unasked.
      if (!pm.CurrentFile.empty() && fs::FileExists(pm.CurrentFile) && !MayOverwrite(ui, pm.CurrentFile)) {
        pm.CurrentFile = earlier;
        return false;
      }
    }
    if (pm.CurrentFile.empty()) {
      ui.MsgBox("Invalid  filename", msg::kOk, {}, "The save dialog gave no file name; nothing was written.");
      pm.CurrentFile = earlier;
      return false;
    }
    WriteText(ctx, w, pm.CurrentFile);
    return true;
  } catch (const RuntimeError& e) {
    const std::string failed = pm.CurrentFile;
    pm.CurrentFile = earlier;
    ShowFileError(ui, e, failed);
    return false;
  }
}

OpenResult OpenDocument(AppContext& ctx, EditorWindow& w, const std::string& name, bool evenIfShown) {
  PostModule& pm = ctx.pm;
  if (!evenIfShown && w.Caption() == kLoadedCaption + name) return OpenResult::kAlreadyShown;
  editor::LoadedDocument doc;
  try {
    if (!editor::ReadDocument(name, doc)) {
      const std::string& nl = pm.CrLf;
      ctx.ui->MsgBox("More text than the editor can handle!" + nl + "To view or print, " + nl +
                         "you may open it with WinWord, Write, " + nl + "Wordpad or the wordprocessor of your choice.",
                     msg::kOk, {},
                     DetailText(FullName(name), "The editor holds at most " +
                                                    std::to_string(editor::kMaxDocumentChars) + " characters."));
      return OpenResult::kNotLoaded;
    }
  } catch (const RuntimeError& e) {
    ctx.ui->MsgBox("Open-file error; try again .... make shure there is no outer dimension lock!", msg::kExclamation,
                   "post editor", FailureDetail(e, name, "The editor still shows the text it showed before."));
    return OpenResult::kNotLoaded;
  }
  w.SetText(doc.text);
  pm.DocumentLineEnd = doc.lineEnd;
  pm.Origin = {name, doc.stamp, doc.changed_ns};
  w.EnableClose(true);
  AddRecentFile(ctx, w);
  w.SetCaption(kLoadedCaption + name);
  TellOfInterruptedSaves(*ctx.ui, editor::InterruptedSaves(name));
  return OpenResult::kLoaded;
}

SaveResult SaveTextAs(AppContext& ctx, EditorWindow& w, const std::string& name) {
  return WriteTextAs(ctx, w, name, Overwrite::kOtherFile);
}

namespace {
SaveResult WriteTextAs(AppContext& ctx, EditorWindow& w, const std::string& name, Overwrite kind) {
  try {
    if (IsGoneSinceLoaded(ctx.pm, name)) {
      if (!MaySaveAgain(*ctx.ui, name)) return SaveResult::kKept;
    } else if (fs::FileExists(name)) {
      const WriteOver answer = AskBeforeWritingOver(ctx, name, kind);
      if (answer == WriteOver::kKept) return SaveResult::kKept;
      if (answer == WriteOver::kDeclined) return SaveResult::kDeclined;
    }
    WriteText(ctx, w, name);
  } catch (const RuntimeError& e) {
    ctx.ui->MsgBox("Write error; try again! .... or paste it to outer space", msg::kExclamation, {},
                   FailureDetail(e, name, WriteAdvice(*ctx.ui, e)));
    return SaveResult::kFailed;
  }
  ctx.pm.TextChanged = 0;
  return SaveResult::kWritten;
}
}  // namespace

void TellOfInterruptedSaves(Prompter& ui, const std::vector<fs::SaveCopy>& copies) {
  if (copies.empty()) return;
  const fs::SaveCopy& newest = copies.front();
  const auto when = [](const fs::SaveCopy& c) {
    return fs::FormatDateTime(static_cast<std::time_t>(c.mtime_ns / 1000000000));
  };
  std::string detail = "The copy was written " + when(newest) + ".";
  for (std::size_t i = 1; i < copies.size(); ++i)
    detail += "\nAn earlier save of " + FullName(copies[i].document) + " left " + copies[i].path + ", written " +
              when(copies[i]) + ".";
  ui.MsgBox("A save of " + FullName(newest.document) + " was interrupted; its text is in " + newest.path + ".",
            msg::kExclamation, {},
            DetailText(detail, "",
                       "Open the copy to keep that text (its name begins with a dot). It stays until you delete "
                       "it."));
}

void TellOfInterruptedSavesAtStart(AppContext& ctx) {
  const PostModule& pm = ctx.pm;
  std::vector<fs::SaveCopy> copies = editor::InterruptedSavesIn(pm.AppDir);
  if (!pm.AutoPath.empty() && pm.AutoPath != pm.AppDir) {
    std::vector<fs::SaveCopy> more = editor::InterruptedSavesIn(pm.AutoPath);
    copies.insert(copies.end(), more.begin(), more.end());
    std::stable_sort(copies.begin(), copies.end(),
                     [](const fs::SaveCopy& a, const fs::SaveCopy& b) { return a.mtime_ns > b.mtime_ns; });
  }
  TellOfInterruptedSaves(*ctx.ui, copies);
}

void ShowAsOpened(EditorWindow& w, const std::string& name) {
  w.EnableClose(true);
  w.SetCaption(kLoadedCaption + name);
}

// ---- recent files -------------------------------------------------------------

std::string RecentFileName(const PostModule& pm, int index) {
  if (index < 1 || static_cast<std::size_t>(index) > pm.RecentFiles.size()) return {};
  return pm.RecentFiles[static_cast<std::size_t>(index - 1)];
}

void AddRecentFile(AppContext& ctx, EditorWindow& w) {
  PostModule& pm = ctx.pm;
  w.ShowRecentSeparator();
  // The separator's caption is "-": a name equal to it counts as listed.
  if (pm.CurrentFile == "-") return;
  for (const std::string& listed : pm.RecentFiles)
    if (listed == pm.CurrentFile) return;
  if (pm.RecentCount == std::numeric_limits<std::int16_t>::max()) return;  // the count holds no more
  pm.RecentFiles.push_back(pm.CurrentFile);
  const int index = ++pm.RecentCount;
  w.AddRecentEntry(index, pm.CurrentFile);
}

void mnuFileArray_Click(AppContext& ctx, EditorWindow& w, int index) {
  if (index < 1 || static_cast<std::size_t>(index) > ctx.pm.RecentFiles.size()) return;
  const std::string name = RecentFileName(ctx.pm, index);
  // Choosing an entry is an Open without the dialog.
  if (ctx.pm.TextChanged == 1 && !ConfirmSave(ctx, w)) return;
  OpenNamed(ctx, w, name);
}

}  // namespace korrimo
