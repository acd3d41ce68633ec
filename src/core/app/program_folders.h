// Where the program keeps its settings and which folder stands for its own.
//
// A portable installation (a program folder the user can write to, such as
// the build folder or what `make install` makes) keeps korrimo.ini beside the
// executable and uses that folder as its home: the current directory at
// start, the default auto-path, the place of the samples.
// A system-wide installation uses per-user folders instead: korrimo.ini in
// $XDG_CONFIG_HOME/korrimo (default ~/.config/korrimo) and
// $XDG_DATA_HOME/korrimo (default ~/.local/share/korrimo) as its home.  An
// installation is system-wide when the user cannot write the program's folder,
// or when the executable lies in a "bin" folder beside share/korrimo (the
// layout a package or `cmake --install` makes), so that even root never
// writes its settings into /usr/bin.
// On Windows the same rule reads: a program folder the user can write is
// portable, unless it lies under Program Files, where an installer put it;
// an installed program keeps korrimo.ini in %APPDATA%\Korrimo and uses
// %LOCALAPPDATA%\Korrimo as its home, and the installer's samples lie in
// the program folder's "samples".
#pragma once

#include <string>
#include <vector>

namespace korrimo {

struct ProgramFolders {
  std::string programDir;  // the executable's own folder
  std::string homeDir;     // the folder that stands for the program's folder
  std::string iniPath;     // the settings file
  bool perUser = false;    // true for a system-wide installation
  // The samples that a system-wide installation installed
  // (programDir/../share/korrimo/samples); copied into homeDir on a first
  // start.  Empty for a portable installation.
  std::string samplesDir;
};

// The environment that decides the per-user folders; a test gives its own.
struct FolderEnvironment {
  std::string home;           // $HOME, else the user's home from the password database
  std::string xdgConfigHome;  // $XDG_CONFIG_HOME ("" when unset); on Windows the roaming application data
  std::string xdgDataHome;    // $XDG_DATA_HOME ("" when unset); on Windows the local application data
#ifdef _WIN32
  // The Program Files folders (64-bit and 32-bit), where an installed
  // program lies.
  std::vector<std::string> programFiles;
#endif
  static FolderEnvironment FromProcess();
};

// Decides the folders for a program whose executable lies in programDir.
// Creates nothing; CreateProgramFolders makes the per-user folders.
ProgramFolders ResolveProgramFolders(const std::string& programDir, const FolderEnvironment& env);
ProgramFolders ResolveProgramFolders(const std::string& programDir);

// Creates the per-user folders (mode 0700 for the new ones) when perUser is
// set; throws RuntimeError with the classic code when one cannot be made (the
// other is made all the same).
void CreateProgramFolders(const ProgramFolders& folders);

// Copies the regular files of samplesDir into homeDir, byte for byte, leaving
// alone any file of the same name that is there already.  Nothing happens
// when samplesDir is empty or missing.  Returns how many files were copied;
// a failure throws RuntimeError.
int CopySamples(const ProgramFolders& folders);

// What start-up does with the folders before it reads the settings: creates
// the per-user folders and, on a first start of a system-wide installation
// (no settings file yet), copies the samples into the home folder.  Returns
// how many samples were copied; a failure throws RuntimeError.
int PrepareProgramFolders(const ProgramFolders& folders);

}  // namespace korrimo
