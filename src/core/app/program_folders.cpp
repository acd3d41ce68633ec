#include "app/program_folders.h"

#include <cstdlib>

#include "platform/errors.h"
#include "platform/files.h"
#include "settings/settings.h"

namespace korrimo {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An XDG base directory: the variable when it names an absolute path (the
// specification says relative ones are to be ignored), else HOME + fallback.
std::string BaseDir(const std::string& value, const std::string& home, const char* fallback) {
  if (fs::IsAbsolutePath(value)) return value;
  return fs::JoinPath(home.empty() ? std::string(1, fs::kPathSeparator) : home, fallback);
}

void MakeDirs(const std::string& path) {
  // Each directory on the way down, the root (and a drive) left as it is.
  for (std::size_t i = fs::RootLength(path); i <= path.size(); ++i) {
    if (i < path.size() && !fs::IsPathSeparator(path[i])) continue;
    const std::string sofar = path.substr(0, i);
    if (sofar.empty() || fs::IsPathSeparator(sofar.back()) || fs::DirectoryExists(sofar)) continue;
    fs::MakeDirectory(sofar);
  }
  if (!fs::DirectoryExists(path)) throw RuntimeError(err::kPathNotFound, path);
}

}  // namespace

FolderEnvironment FolderEnvironment::FromProcess() {
#ifdef _WIN32
  // Windows keeps a user's settings in the roaming application data and the
  // rest in the local one.
  return FolderEnvironment{Env("USERPROFILE"), Env("APPDATA"), Env("LOCALAPPDATA")};
#else
  return FolderEnvironment{Env("HOME"), Env("XDG_CONFIG_HOME"), Env("XDG_DATA_HOME")};
#endif
}

ProgramFolders ResolveProgramFolders(const std::string& programDir, const FolderEnvironment& env) {
  ProgramFolders f;
  f.programDir = programDir;
  if (fs::CanWriteDirectory(programDir)) {
    f.homeDir = programDir;
    f.iniPath = fs::JoinPath(programDir, kSettingsFileName);
    return f;
  }
  f.perUser = true;
  f.homeDir = fs::JoinPath(BaseDir(env.xdgDataHome, env.home, ".local/share"), "korrimo");
  f.iniPath = fs::JoinPath(fs::JoinPath(BaseDir(env.xdgConfigHome, env.home, ".config"), "korrimo"),
                           kSettingsFileName);
  return f;
}

ProgramFolders ResolveProgramFolders(const std::string& programDir) {
  return ResolveProgramFolders(programDir, FolderEnvironment::FromProcess());
}

void CreateProgramFolders(const ProgramFolders& folders) {
  if (!folders.perUser) return;
  MakeDirs(folders.homeDir);
  MakeDirs(fs::DirName(folders.iniPath));
}

}  // namespace korrimo
