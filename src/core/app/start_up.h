// Start-up: where the program's folders are, and the main window's Load
// event (the shared state prepared and the settings read).
#pragma once

#include <string>

#include "core/app/app_context.h"

namespace korrimo {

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
