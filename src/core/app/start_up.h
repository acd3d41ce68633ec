// Start-up: where the program's folders are, and the main window's Load
// event (the shared state prepared and the settings read).
#pragma once

#include <optional>
#include <string>

#include "core/app/app_context.h"
#include "core/app/post_module.h"
#include "core/ui/prompter.h"

namespace korrimo {

// The main window's caption when the program starts.
inline constexpr const char* kStartCaption = "Korrimo Editor: Untitled";

// The executable's folder.  When the system cannot tell it, the failure is
// told through ui and there is none: the program cannot start, since its
// settings are found from there.
std::optional<std::string> ProgramDirectoryOrTell(Prompter& ui);

// The change rule, the text area's Change event: every change of its
// contents, by the user or by the program, marks the document as changed.
inline void txtEdit_Change(PostModule& pm) { pm.TextChanged = 1; }

// Resolves the program's folders for an executable in programDir: AppDir is
// the folder that stands for the program's own, ProgramDir the executable's
// folder when that is another one (app/program_folders.h).
void UseProgramFolders(AppContext& ctx, const std::string& programDir);

// The main window's Load event, before the window is first shown: prepares
// the program's folders (when main() resolved them), makes AppDir current,
// names the document "noname", reads the settings "path" and "filter" (the
// default settings file is created on a first start) and gives the hidden
// file list its filter.  Every failure is told through the prompter, and the
// program goes on with the default settings where it must.
void StartUp(AppContext& ctx);

}  // namespace korrimo
