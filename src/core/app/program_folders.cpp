#include "core/app/program_folders.h"

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// windows.h names ReplaceFileW so; the core's fs::ReplaceFile is meant here.
#undef ReplaceFile

#include "core/platform/wide_text.h"
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <optional>

#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_writing.h"
#include "core/platform/paths.h"
#include "core/settings/settings.h"

namespace korrimo {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

#ifndef _WIN32
// An XDG base directory: the variable when it names an absolute path
// (relative ones are ignored, as the XDG base directory rules say), else
// HOME and the fallback.
std::string BaseDir(const std::string& value, const std::string& home, const char* fallback) {
  if (fs::IsAbsolutePath(value)) return value;
  return fs::JoinPath(home.empty() ? std::string(1, fs::kPathSeparator) : home, fallback);
}
#endif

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

#ifndef _WIN32
// The samples a system-wide installation put beside its bin folder.
std::string InstalledSamplesDir(const std::string& programDir) {
  if (fs::BaseName(programDir) != "bin") return {};
  const std::string dir = fs::JoinPath(fs::JoinPath(fs::DirName(programDir), "share/korrimo"), "samples");
  return fs::DirectoryExists(dir) ? dir : std::string();
}
#endif

#ifdef _WIN32
// A known folder of the user or the system; the variable where the system
// does not give it.
std::string KnownFolder(REFKNOWNFOLDERID id, const char* variable) {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) {
    try {
      out = Utf8FromWide(path);
    } catch (const RuntimeError&) {
      out.clear();
    }
  }
  CoTaskMemFree(path);
  return out.empty() ? Env(variable) : out;
}

std::string FoldCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Whether dir is folder or lies inside it, names compared as Windows does
// (ASCII letters without regard to case, "/" as "\").
bool Inside(const std::string& dir, std::string folder) {
  while (folder.size() > 3 && fs::IsPathSeparator(folder.back())) folder.pop_back();
  if (folder.empty()) return false;
  std::string d = FoldCase(dir), f = FoldCase(folder);
  for (char& c : d)
    if (c == '/') c = '\\';
  for (char& c : f)
    if (c == '/') c = '\\';
  if (d.compare(0, f.size(), f) != 0) return false;
  return d.size() == f.size() || d[f.size()] == '\\' || f.back() == '\\';
}
#endif

}  // namespace

FolderEnvironment FolderEnvironment::FromProcess() {
#ifdef _WIN32
  // Windows keeps a user's settings in the roaming application data and the
  // rest in the local one.
  FolderEnvironment env{KnownFolder(FOLDERID_Profile, "USERPROFILE"), KnownFolder(FOLDERID_RoamingAppData, "APPDATA"),
                        KnownFolder(FOLDERID_LocalAppData, "LOCALAPPDATA"), {}};
  for (const std::string& pf : {KnownFolder(FOLDERID_ProgramFiles, "ProgramFiles"),
                                KnownFolder(FOLDERID_ProgramFilesX86, "ProgramFiles(x86)"), Env("ProgramW6432")})
    if (!pf.empty()) env.programFiles.push_back(pf);
  return env;
#else
  FolderEnvironment env{Env("HOME"), Env("XDG_CONFIG_HOME"), Env("XDG_DATA_HOME")};
  if (env.home.empty()) {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) env.home = pw->pw_dir;
  }
  return env;
#endif
}

ProgramFolders ResolveProgramFolders(const std::string& programDir, const FolderEnvironment& env) {
  ProgramFolders f;
  f.programDir = programDir;
#ifdef _WIN32
  bool installed = false;
  for (const std::string& pf : env.programFiles) installed = installed || Inside(programDir, pf);
  if (!installed && fs::CanWriteDirectory(programDir)) {
    f.homeDir = programDir;
    f.iniPath = fs::JoinPath(programDir, kSettingsFileName);
    return f;
  }
  f.perUser = true;
  const std::string profile = env.home.empty() ? std::string("C:\\") : env.home;
  const std::string roaming = fs::IsAbsolutePath(env.xdgConfigHome) ? env.xdgConfigHome
                                                                     : fs::JoinPath(profile, "AppData\\Roaming");
  const std::string local = fs::IsAbsolutePath(env.xdgDataHome) ? env.xdgDataHome
                                                                : fs::JoinPath(profile, "AppData\\Local");
  f.homeDir = fs::JoinPath(local, "Korrimo");
  f.iniPath = fs::JoinPath(fs::JoinPath(roaming, "Korrimo"), kSettingsFileName);
  const std::string samples = fs::JoinPath(programDir, "samples");
  if (fs::DirectoryExists(samples)) f.samplesDir = samples;
  return f;
#else
  f.samplesDir = InstalledSamplesDir(programDir);
  if (f.samplesDir.empty() && fs::CanWriteDirectory(programDir)) {
    f.homeDir = programDir;
    f.iniPath = fs::JoinPath(programDir, kSettingsFileName);
    return f;
  }
  f.perUser = true;
  f.homeDir = fs::JoinPath(BaseDir(env.xdgDataHome, env.home, ".local/share"), "korrimo");
  f.iniPath = fs::JoinPath(fs::JoinPath(BaseDir(env.xdgConfigHome, env.home, ".config"), "korrimo"),
                           kSettingsFileName);
  return f;
#endif
}

ProgramFolders ResolveProgramFolders(const std::string& programDir) {
  return ResolveProgramFolders(programDir, FolderEnvironment::FromProcess());
}

void CreateProgramFolders(const ProgramFolders& folders) {
  if (!folders.perUser) return;
  // Each folder is tried, so that the settings folder is there even when the
  // home folder cannot be made; the first failure is passed on.
  std::optional<RuntimeError> first;
  for (const std::string& dir : {fs::DirName(folders.iniPath), folders.homeDir}) {
    try {
      MakeDirs(dir);
    } catch (const RuntimeError& e) {
      if (!first) first = e;
    }
  }
  if (first) throw *first;
}

int CopySamples(const ProgramFolders& folders) {
  if (folders.samplesDir.empty() || !fs::DirectoryExists(folders.samplesDir)) return 0;
  int copied = 0;
  for (const std::string& name : fs::ListRegularFiles(folders.samplesDir)) {
    const std::string target = fs::JoinPath(folders.homeDir, name);
    if (fs::FileExists(target) || fs::DirectoryExists(target)) continue;
    const std::string bytes = fs::ReadFile(fs::JoinPath(folders.samplesDir, name));
    fs::ReplaceFile(target, bytes, target + ".new");
    ++copied;
  }
  return copied;
}

int PrepareProgramFolders(const ProgramFolders& folders) {
  if (!folders.perUser) return 0;
  CreateProgramFolders(folders);
  if (fs::FileExists(folders.iniPath)) return 0;
  return CopySamples(folders);
}

}  // namespace korrimo
