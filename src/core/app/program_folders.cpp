#include "app/program_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  if (!value.empty() && value.front() == '/') return value;
  return fs::JoinPath(home.empty() ? std::string("/") : home, fallback);
}

void MakeDirs(const std::string& path) {
  std::string sofar;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    sofar = path.substr(0, next);
    pos = next + 1;
    if (sofar.empty()) continue;
    if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno(errno, sofar);
  }
  if (!fs::DirectoryExists(path)) throw RuntimeError(err::kPathNotFound, path);
}

}  // namespace

FolderEnvironment FolderEnvironment::FromProcess() {
  return FolderEnvironment{Env("HOME"), Env("XDG_CONFIG_HOME"), Env("XDG_DATA_HOME")};
}

ProgramFolders ResolveProgramFolders(const std::string& programDir, const FolderEnvironment& env) {
  ProgramFolders f;
  f.programDir = programDir;
  if (::access(programDir.c_str(), W_OK | X_OK) == 0) {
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
