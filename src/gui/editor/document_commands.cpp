#include "gui/editor/document_commands.h"

#include <QAction>
#include <QByteArray>
#include <QMenu>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/editor/document.h"
#include "core/platform/directories.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_stamp.h"
#include "core/platform/paths.h"
#include "core/platform/errors.h"
#include "core/ui/prompter.h"
#include "gui/app/frm_editor.h"
#include "gui/platform/text_area.h"

namespace korrimo {
namespace {

constexpr const char* kLoadedCaption = "korrimo editor: ";
constexpr const char* kUntitledCaption = "korrimo editor:  noname";

// The open and save dialogs of the document commands.
FileDialogOptions DocumentDialog() {
  return {"All Files (*.*)|*.*|Text Files (*.txt)|*.txt|Batch Files (*.bat)|*.bat", 2};
}

// The caption as bytes, so that file names compare exactly: the bytes set
// are kept with the caption they were shown as (a name that is not UTF-8
// would not come back from the shown text).
void SetCaption(frmEditor& w, const std::string& caption) {
  w.setWindowTitle(BytesToDisplay(caption));
  w.setProperty("captionBytes", QByteArray(caption.data(), static_cast<qsizetype>(caption.size())));
  w.setProperty("captionShown", w.windowTitle());
}
std::string Caption(frmEditor& w) {
  if (w.property("captionShown").toString() == w.windowTitle()) {
    const QByteArray bytes = w.property("captionBytes").toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  return DisplayToBytes(w.windowTitle());
}

constexpr const char* kUntitled = "noname";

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

constexpr const char* kWriteAdvice =
    "Nothing was written; the text is still in the editor. Save it under another name (File \u25B8 save as...).";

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
void ShowFileError(frmEditor& w, const RuntimeError& e, const std::string& name = {}) {
  w.ui().MsgBox("File@err:" + std::to_string(e.code()), msg::kOk, {},
                name.empty() ? DetailText(FullName(e.subject()), CauseSentence(e), kWriteAdvice)
                             : FailureDetail(e, name, kWriteAdvice));
}

// Writes the text area's text to the file in the document's line-end style;
// the file is then the one the document belongs to.
void WriteText(frmEditor& w, const std::string& name) {
  PostModule& pm = w.pm();
  const fs::FileStamp stamp =
      editor::WriteDocumentFile(name, editor::DocumentFileBytes(w.txtEdit()->Text(), pm.DocumentLineEnd));
  pm.Origin = {name, stamp};
}

// Empties the text area for a new, untitled document.
void EmptyDocument(frmEditor& w) {
  w.txtEdit()->SetText("");
  w.pm().DocumentLineEnd = editor::LineEnd::kCrLf;
  w.pm().Origin = {};
}

bool IsUntitled(const PostModule& pm) { return pm.CurrentFile == kUntitled; }

// Asks before the text is written over its own file when that file changed
// on disk since it was loaded or saved (another program saved it, a run
// appended to a digest).  No keeps both the file and the text.
bool MayWriteOverChanges(frmEditor& w, const std::string& name) {
  return w.ui().MsgBox("The file changed on disk since it was loaded. Overwrite it with the editor's text?",
                       msg::kYesNoQuestion, {},
                       DetailText(FullName(name), "",
                                  "No keeps both: the file stays as it is on disk, and the text stays in the "
                                  "editor, to be saved under another name (File \u25B8 save as...).")) == msg::kAnswerYes;
}

// "Overwrite file?" with the file's full name below it.
bool MayOverwrite(frmEditor& w, const std::string& name) {
  return w.ui().MsgBox("Overwrite file?", msg::kYesNoQuestion, {}, FullName(name)) == msg::kAnswerYes;
}

enum class WriteOver { kWrite, kDeclined, kKept };

// Asks before a save writes over the existing file name: "Overwrite file?",
// or, when the file changed on disk since the document was loaded or saved,
// whether to write over those changes (then "Overwrite file?" is not asked
// as well).  A question may stand open for minutes (a conversion in another
// window appends to the digest shown here meanwhile): the file is looked at
// again after each answer, and a change since is asked about before anything
// is written.  kKept: the user keeps the changed file (and the text).
WriteOver AskBeforeWritingOver(frmEditor& w, const std::string& name) {
  bool overwriteAsked = false;
  std::optional<fs::FileStamp> accepted;  // the changed file the user said Yes to
  for (;;) {
    if (!editor::ChangedOnDisk(name, w.pm().Origin)) {
      if (overwriteAsked || accepted) return WriteOver::kWrite;
      if (!MayOverwrite(w, name)) return WriteOver::kDeclined;
      overwriteAsked = true;
      continue;
    }
    // A file that is gone counts as a change of its own (an empty stamp).
    const fs::FileStamp now = [&name] {
      try {
        return fs::StatFile(name);
      } catch (const RuntimeError& e) {
        if (e.code() != err::kFileNotFound) throw;
        return fs::FileStamp{};
      }
    }();
    if (accepted && *accepted == now) return WriteOver::kWrite;
    if (!MayWriteOverChanges(w, name)) return WriteOver::kKept;
    accepted = now;
  }
}

// Opens a chosen name as Open does: the name becomes CurrentFile and the
// document counts as unchanged after the load.  A load that fails or is
// refused keeps the earlier name and flag.
void OpenNamed(frmEditor& w, const std::string& name) {
  PostModule& pm = w.pm();
  const std::string earlier = pm.CurrentFile;
  pm.CurrentFile = name;
  // The file shown is not read again only while the text is what was read:
  // after Save as the caption still names the file loaded before, which the
  // text no longer is, and changes the user declined to save are dropped for
  // the file they asked for.
  const bool evenIfShown = earlier != name || pm.TextChanged == 1;
  if (OpenDocument(w, pm.CurrentFile, evenIfShown) == OpenResult::kNotLoaded) {
    pm.CurrentFile = earlier;
    return;
  }
  pm.TextChanged = 0;
}

void NewCommand(frmEditor& w) {
  PostModule& pm = w.pm();
  if (pm.TextChanged == 1 && !ConfirmSave(w)) return;
  EmptyDocument(w);
  pm.CurrentFile = kUntitled;
  SetCaption(w, "korrimo editor:  " + pm.CurrentFile);
  pm.TextChanged = 0;
}

void OpenCommand(frmEditor& w) {
  if (w.pm().TextChanged == 1 && !ConfirmSave(w)) return;
  std::optional<std::string> chosen = w.ui().FileDialog(1, DocumentDialog());
  if (!chosen) return;
  OpenNamed(w, *chosen);
}

void SaveAsCommand(frmEditor& w) {
  PostModule& pm = w.pm();
  std::optional<std::string> chosen = w.ui().FileDialog(2, DocumentDialog());
  if (!chosen) return;
  pm.CurrentFile = *chosen;
  // SaveTextAs clears TextChanged when, and only when, it wrote the text;
  // the caption then names the file the text now is, as after Open.
  if (SaveTextAs(w, pm.CurrentFile) == SaveResult::kWritten) SetCaption(w, kLoadedCaption + pm.CurrentFile);
}

void CloseCommand(frmEditor& w) {
  PostModule& pm = w.pm();
  if (IsUntitled(pm)) {
    // An untitled text is written only under a name the user chooses: a
    // changed one is offered for saving as New does, an unchanged one has
    // nothing to keep.
    if (pm.TextChanged == 1 && !ConfirmSave(w)) return;
  } else {
    // A failed write, or a file changed on disk that the user keeps, keeps
    // the text, so that it can be saved elsewhere.
    const SaveResult r = SaveTextAs(w, pm.CurrentFile);
    if (r == SaveResult::kFailed || r == SaveResult::kKept) return;
  }
  EmptyDocument(w);
  SetCaption(w, kUntitledCaption);
  w.mnuFileItem(3)->setEnabled(false);
  pm.CurrentFile = kUntitled;
  pm.TextChanged = 0;
}

}  // namespace

void mnuFileItem_Click(frmEditor& w, int index) {
  try {
    switch (index) {
      case 0: NewCommand(w); break;
      case 1: OpenCommand(w); break;
      case 2: SaveAsCommand(w); break;
      case 3: CloseCommand(w); break;
      case 5: w.close(); break;  // runs QueryCloseMainWindow
      default: break;
    }
  } catch (const RuntimeError& e) {
    ShowFileError(w, e);
  }
}

bool QueryCloseMainWindow(frmEditor& w) { return w.pm().TextChanged != 1 || ConfirmSave(w); }

bool ConfirmSave(frmEditor& w) {
  PostModule& pm = w.pm();
  Prompter& ui = w.ui();
  const std::string earlier = pm.CurrentFile;
  try {
    // An untitled text has no file of its own, whatever a file named
    // "noname" in the current directory holds.
    if (!IsUntitled(pm) && fs::FileExists(pm.CurrentFile)) {
      const WriteOver answer = AskBeforeWritingOver(w, pm.CurrentFile);
      if (answer == WriteOver::kKept) return false;
      if (answer == WriteOver::kDeclined) return true;
    } else {
      if (ui.MsgBox("Save file?", msg::kYesNoQuestion, {},
                    IsUntitled(pm) ? "The text has no file name yet: Yes lets you choose one."
                                   : DetailText(FullName(pm.CurrentFile), "There is no file of that name.",
                                                "Yes lets you choose where to save the text.")) == msg::kAnswerNo)
        return true;
      std::optional<std::string> chosen = ui.FileDialog(2, DocumentDialog());
      if (!chosen) return false;
      pm.CurrentFile = *chosen;
      // The save dialog asks nothing of its own: a file it names is not
      // written over unasked.
      if (!pm.CurrentFile.empty() && fs::FileExists(pm.CurrentFile) && !MayOverwrite(w, pm.CurrentFile)) {
        pm.CurrentFile = earlier;
        return false;
      }
    }
    if (pm.CurrentFile.empty()) {
      ui.MsgBox("Invalid  filename", msg::kOk, {}, "The save dialog gave no file name; nothing was written.");
      pm.CurrentFile = earlier;
      return false;
    }
    WriteText(w, pm.CurrentFile);
    return true;
  } catch (const RuntimeError& e) {
    const std::string failed = pm.CurrentFile;
    pm.CurrentFile = earlier;
    ShowFileError(w, e, failed);
    return false;
  }
}

OpenResult OpenDocument(frmEditor& w, const std::string& name, bool evenIfShown) {
  PostModule& pm = w.pm();
  if (!evenIfShown && Caption(w) == kLoadedCaption + name) return OpenResult::kAlreadyShown;
  editor::LoadedDocument doc;
  try {
    if (!editor::ReadDocument(name, doc)) {
      const std::string& nl = pm.CrLf;
      w.ui().MsgBox("More text than the editor can handle!" + nl + "To view or print, " + nl +
                        "you may open it with WinWord, Write, " + nl + "Wordpad or the wordprocessor of your choice.",
                    msg::kOk, {},
                    DetailText(FullName(name), "The editor holds at most " + std::to_string(editor::kMaxDocumentChars) +
                                                   " characters."));
      return OpenResult::kNotLoaded;
    }
  } catch (const RuntimeError& e) {
    w.ui().MsgBox("Open-file error; try again .... make shure there is no outer dimension lock!", msg::kExclamation,
                  "post editor",
                  FailureDetail(e, name, "The editor still shows the text it showed before."));
    return OpenResult::kNotLoaded;
  }
  w.txtEdit()->SetText(doc.text);
  pm.DocumentLineEnd = doc.lineEnd;
  pm.Origin = {name, doc.stamp};
  w.mnuFileItem(3)->setEnabled(true);
  AddRecentFile(w);
  SetCaption(w, kLoadedCaption + name);
  return OpenResult::kLoaded;
}

SaveResult SaveTextAs(frmEditor& w, const std::string& name) {
  try {
    if (fs::FileExists(name)) {
      const WriteOver answer = AskBeforeWritingOver(w, name);
      if (answer == WriteOver::kKept) return SaveResult::kKept;
      if (answer == WriteOver::kDeclined) return SaveResult::kDeclined;
    }
    WriteText(w, name);
  } catch (const RuntimeError& e) {
    w.ui().MsgBox("Write error; try again! .... or paste it to outer space", msg::kExclamation, {},
                  FailureDetail(e, name, kWriteAdvice));
    return SaveResult::kFailed;
  }
  w.pm().TextChanged = 0;
  return SaveResult::kWritten;
}

void ShowAsOpened(frmEditor& w, const std::string& name) {
  w.mnuFileItem(3)->setEnabled(true);
  SetCaption(w, kLoadedCaption + name);
}

// ---- recent files -------------------------------------------------------------

QAction* RecentEntry(frmEditor& w, int index) {
  if (index < 1) return nullptr;
  return w.mnuFile()->findChild<QAction*>(QStringLiteral("mnuFileArray_%1").arg(index), Qt::FindDirectChildrenOnly);
}

std::string RecentEntryName(const QAction* entry) {
  if (!entry) return {};
  QByteArray name = entry->property("fileName").toByteArray();
  return std::string(name.constData(), static_cast<std::size_t>(name.size()));
}

void AddRecentFile(frmEditor& w) {
  PostModule& pm = w.pm();
  w.mnuFileArray0()->setVisible(true);
  // The separator's caption is "-": a name equal to it counts as listed.
  if (pm.CurrentFile == "-") return;
  for (int i = 1; i <= pm.RecentCount; ++i)
    if (RecentEntryName(RecentEntry(w, i)) == pm.CurrentFile) return;
  if (pm.RecentCount == std::numeric_limits<std::int16_t>::max()) return;  // the count holds no more
  const int index = ++pm.RecentCount;
  // An "&" in a file name is shown as it is, not taken as an access key.
  QString caption = BytesToDisplay(pm.CurrentFile);
  caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
  QAction* entry = w.mnuFile()->addAction(caption);
  entry->setObjectName(QStringLiteral("mnuFileArray_%1").arg(index));
  entry->setProperty("index", index);
  entry->setProperty("fileName", QByteArray(pm.CurrentFile.data(), static_cast<qsizetype>(pm.CurrentFile.size())));
  entry->setVisible(true);
  QObject::connect(entry, &QAction::triggered, &w, [&w, index] { mnuFileArray_Click(w, index); });
}

void mnuFileArray_Click(frmEditor& w, int index) {
  QAction* entry = RecentEntry(w, index);
  if (!entry) return;
  const std::string name = RecentEntryName(entry);
  // Choosing an entry is an Open without the dialog.
  if (w.pm().TextChanged == 1 && !ConfirmSave(w)) return;
  OpenNamed(w, name);
}

}  // namespace korrimo
