#include "core/app/start_up.h"

#include <optional>

#include "core/app/program_settings.h"
#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/file_facts.h"
#include "core/platform/paths.h"
#include "core/settings/settings.h"

namespace korrimo {

std::optional<std::string> ProgramDirectoryOrTell(Prompter& ui) {
  try {
    return fs::ApplicationDirectory();
  } catch (const RuntimeError& e) {
    ui.MsgBox("The program's folder cannot be found: " + DescribeCode(e.code()) + " (" + std::to_string(e.code()) +
              ").");
    return std::nullopt;
  }
}

void UseProgramFolders(AppContext& ctx, const std::string& programDir) {
  // A portable installation keeps everything in the program's folder; a
  // system-wide one uses the user's own folders.
  ctx.folders = ResolveProgramFolders(programDir);
  ctx.pm.AppDir = ctx.folders->homeDir;
  if (ctx.folders->perUser) ctx.pm.ProgramDir = programDir;
}

void StartUp(AppContext& ctx) {
  PostModule& pm = ctx.pm;
  Prompter& ui = *ctx.ui;
  pm.TextChanged = 0;
  pm.IniPath = ctx.folders ? ctx.folders->iniPath : fs::JoinPath(pm.AppDir, kSettingsFileName);
  bool foldersReported = false;
  if (ctx.folders) {
    try {
      PrepareProgramFolders(*ctx.folders);
    } catch (const RuntimeError& e) {
      ui.MsgBox("The folders " + pm.AppDir + " and " + fs::DirName(pm.IniPath) + " cannot be prepared: " + e.what() +
                " (" + std::to_string(e.code()) + ").");
      foldersReported = true;
    }
  }
  try {
    fs::ChangeDirectory(pm.AppDir);
  } catch (const RuntimeError& e) {
    // A folder that could not be made was named already.
    if (!foldersReported)
      ui.MsgBox("The program folder " + pm.AppDir + " cannot be made the current directory: " + e.what() + " (" +
                std::to_string(e.code()) + ").");
  }
  pm.CurrentFile = "noname";
  try {
    if (fs::IsPresentButNotRegular(pm.IniPath)) {
      // A FIFO or a device where the settings file belongs is refused once,
      // without waiting on it, and the program goes on with the defaults.
      ui.MsgBox(SettingsErrorText(err::kPathFileAccess), msg::kOk, {},
                DetailText(pm.IniPath,
                           "It " + fs::NotOwnRegularFile(fs::FactsOfTarget(pm.IniPath)) + ", not a settings file.",
                           "The program goes on with the default settings. Put the settings file back in its place."));
      pm.AutoPath = pm.AppDir;
      pm.FileFilter = kDefaultFileFilter;
    } else {
      // Read once for both settings: a file that cannot be read is reported
      // once.
      const std::optional<std::string> text = ReadSettingsText(pm.AppDir, ui, pm.IniPath);
      pm.AutoPath = text ? FindSetting(*text, "path") : std::string();
      pm.FileFilter = text ? FindSetting(*text, "filter") : std::string();
    }
  } catch (const RuntimeError& e) {
    // The default settings file could not be created.  The program still
    // starts, with the default settings in memory.
    ui.MsgBox("The settings file " + pm.IniPath + " cannot be created: " + DescribeCode(e.code()) + " (" +
              std::to_string(e.code()) + "). The default settings are used until it can be written.");
    pm.AutoPath = pm.AppDir;
    pm.FileFilter = kDefaultFileFilter;
  }
  pm.File1.Pattern = pm.FileFilter;
  pm.CrLf = "\r\n";
}

}  // namespace korrimo
