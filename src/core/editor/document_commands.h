// The File menu's document commands and the recent-files list, over the main
// window's port (ui/editor_window.h).  Every question goes through the
// prompter.
#pragma once

#include <string>
#include <vector>

#include "core/app/app_context.h"
#include "core/platform/file_writing.h"
#include "core/ui/editor_window.h"

namespace korrimo {

// The caption of a window that shows a file: this, then the file's name.
inline constexpr const char* kLoadedCaption = "korrimo editor: ";

// The File menu's commands (core/menu/menu_table.h lists them), each under
// the menu's error trap: a failure that reaches it shows "File@err:" and its
// code.  Save writes the document to its own file (an untitled one goes
// through Save as); Save as offers the document's name, Open starts in its
// folder.
void mnuFileNew_Click(AppContext& ctx, EditorWindow& w);
void mnuFileOpen_Click(AppContext& ctx, EditorWindow& w);
void mnuFileSave_Click(AppContext& ctx, EditorWindow& w);
void mnuFileSaveAs_Click(AppContext& ctx, EditorWindow& w);
void mnuFileClose_Click(AppContext& ctx, EditorWindow& w);
void mnuFileQuit_Click(AppContext& ctx, EditorWindow& w);
// The files named on the command line (or by the desktop): the first is
// opened as Open opens the file chosen in its dialog, and a name that is
// missing, a folder or too long gets Open's message; further names are
// not opened, and a message says so.
void OpenFromCommandLine(AppContext& ctx, EditorWindow& w, const std::vector<std::string>& names);
// The names given on the command line as full names, taken before start-up
// makes the program's folder current.
std::vector<std::string> CommandLineFiles(const std::vector<std::string>& args);
// Asked before the main window closes; false keeps it open.
bool QueryCloseMainWindow(AppContext& ctx, EditorWindow& w);
// Offers to save unsaved changes before they would be replaced.  An untitled
// text is saved only under a name chosen in the save dialog, never as
// "noname".  Returns false when the user asked to save and nothing was saved
// (the dialog was cancelled, the name was empty or the write failed), and
// when the document's file changed on disk and the user kept it: the calling
// command then stops and keeps the text.  Callers call it only when
// TextChanged is 1.  A failed write is reported here, as "File@err:" and its
// code, and CurrentFile keeps the name it had.
bool ConfirmSave(AppContext& ctx, EditorWindow& w);

enum class OpenResult {
  kLoaded,        // the file is in the window
  kAlreadyShown,  // the caption already names it: nothing was read
  kNotLoaded,     // it could not be read or was too long; the user was told
};
// Loads the named file into the window, enables "&close", lists the file
// among the recent files and names it in the caption.  The caller has made
// name the CurrentFile.
OpenResult OpenDocument(AppContext& ctx, EditorWindow& w, const std::string& name, bool evenIfShown = false);

enum class SaveResult {
  kWritten,   // the text is in the file; TextChanged is 0
  kDeclined,  // the user answered No to "Overwrite file?"
  kKept,      // the file changed on disk, or went away, and the user kept it: nothing written
  kFailed,    // the write failed; the user was told
};
// Writes the window's text to the named file, asking first when it exists
// (and, when it is the document's own file and changed on disk since, saying
// so), or when it is the document's own file and went away since.
SaveResult SaveTextAs(AppContext& ctx, EditorWindow& w, const std::string& name);

// Tells in one message of the copies interrupted saves left
// (editor::InterruptedSaves): the newest one's file, name and time, and
// the others below.  Nothing when there are none.
void TellOfInterruptedSaves(Prompter& ui, const std::vector<fs::SaveCopy>& copies);

// At start, once the folders and settings are known (after StartUp): tells
// of the saves cut short (a crash, a power cut) in the program's folder and
// the auto-path, where the program's own documents are, newest first.
void TellOfInterruptedSavesAtStart(AppContext& ctx);

// Names the window's text after the file it was just loaded from by a
// command other than Open (the convert command's digest): the caption names
// it as after Open, and "&close" is enabled.
void ShowAsOpened(EditorWindow& w, const std::string& name);

// Lists CurrentFile in the File menu's recent files unless it is there.
void AddRecentFile(AppContext& ctx, EditorWindow& w);
// The Click event of a recent-files entry (index 1 and up): opens its file.
void mnuFileArray_Click(AppContext& ctx, EditorWindow& w, int index);
// The file name of the recent-files entry of that index; empty when there
// is none.
std::string RecentFileName(const PostModule& pm, int index);

}  // namespace korrimo
