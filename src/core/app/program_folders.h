// Where the program keeps its settings and which folder stands for its own.
//
// A portable installation (a program folder the user can write to) keeps
// korrimo.ini beside the executable and uses that folder as its home: the
// current directory at start, the default auto-path, the place of the samples.
// A system-wide installation (/usr/bin, not writable) uses per-user folders
// instead: korrimo.ini in $XDG_CONFIG_HOME/korrimo (default ~/.config/korrimo)
// and $XDG_DATA_HOME/korrimo (default ~/.local/share/korrimo) as its home.
#pragma once

#include <string>

namespace korrimo {

struct ProgramFolders {
  std::string programDir;  // the executable's own folder
  std::string homeDir;     // the folder that stands for the program's folder
  std::string iniPath;     // the settings file
  bool perUser = false;    // true when the program's folder is not writable
};

// The environment that decides the per-user folders; a test gives its own.
struct FolderEnvironment {
  std::string home;           // $HOME
  std::string xdgConfigHome;  // $XDG_CONFIG_HOME ("" when unset)
  std::string xdgDataHome;    // $XDG_DATA_HOME ("" when unset)
  static FolderEnvironment FromProcess();
};

// Decides the folders for a program whose executable lies in programDir.
// Creates nothing; CreateProgramFolders makes the per-user folders.
ProgramFolders ResolveProgramFolders(const std::string& programDir, const FolderEnvironment& env);
ProgramFolders ResolveProgramFolders(const std::string& programDir);

// Creates the per-user folders (mode 0700 for the new ones) when perUser is
// set; throws RuntimeError with the classic code when one cannot be made.
void CreateProgramFolders(const ProgramFolders& folders);

}  // namespace korrimo
