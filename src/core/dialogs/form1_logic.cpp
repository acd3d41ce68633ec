#include "core/dialogs/form1_logic.h"

#include <algorithm>
#include <utility>

#include "core/app/post_module.h"
#include "core/app/program_settings.h"
#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/file_facts.h"
#include "core/ui/prompter.h"

namespace korrimo {
namespace {

std::string CurrentDirectoryOrRoot() {
  try {
    return fs::CurrentDirectory();
  } catch (const RuntimeError&) {
    return RootDirectory("");
  }
}

std::string CannotRead(const char* what, const std::string& path, const RuntimeError& e) {
  return std::string(what) + " " + path + " cannot be read: " + DescribeCode(e.code()) + " (" +
         std::to_string(e.code()) + ").";
}

}  // namespace

Form1Logic::Form1Logic(PostModule& pm, Prompter& ui, Form1View& view, std::vector<std::string> drives)
    : pm_(pm), ui_(ui), view_(view), drives_(std::move(drives)) {}

Form1Logic::Form1Logic(PostModule& pm, Prompter& ui, Form1View& view)
    : Form1Logic(pm, ui, view, MountedFileSystems()) {}

void Form1Logic::Load() {
  // Drive1 starts at the file system that holds the current directory.
  const std::string current = MountHolding(drives_, CurrentDirectoryOrRoot());
  auto at = std::find(drives_.begin(), drives_.end(), current);
  driveIndex_ = at == drives_.end() ? 0 : static_cast<int>(at - drives_.begin());
  view_.ShowDrives(drives_, static_cast<std::size_t>(driveIndex_));

  // The directory list opens at the auto-path; where that can no longer be
  // read, at the nearest directory above it that can.
  const std::string start = StartDirectory(pm_.AutoPath, CurrentDirectoryOrRoot(), HomeDirectory());
  try {
    SetDirPath(start);
  } catch (const RuntimeError& e) {
    ui_.MsgBox(CannotRead("The directory", start, e));
  }
  ShowLabel4();
  // An auto-path that is gone (deleted, renamed, on a drive not mounted) is
  // why the dialog opened after a conversion: say so.
  const std::string& autoPath = pm_.AutoPath;
  if (!autoPath.empty() && !fs::DirectoryExists(autoPath)) {
    bool isFile = false;
    try {
      isFile = fs::IsPresentButNotRegular(autoPath) || fs::FileExists(autoPath);
    } catch (const RuntimeError&) {
    }
    ui_.MsgBox("The auto-path " + autoPath + " is not there.", msg::kOk, {},
               DetailText(isFile ? "It is no folder." : "No such folder.",
                          "The lists show " + dirPath_ +
                              ". Choose the folder where the formpost files are stored and press ok."));
  }
}

void Form1Logic::SetDirPath(const std::string& dir) {
  // Both lists are read before anything is shown, so that a directory that
  // cannot be read leaves them as they were.
  DirContents c = ReadDirectoryContents(dir);
  entries_ = DirListEntries(dir, c.subdirs);
  dirPath_ = dir;
  // The chosen directory is the last of the open entries.
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].open) chosen = i;
  view_.ShowDirList(entries_, chosen);
  Dir1_Change(c.files);
}

// The Change event of Dir1: the file list follows it.
void Form1Logic::Dir1_Change(const std::vector<std::string>& files) {
  filePath_ = dirPath_;
  view_.ShowFiles(files);
  ShowLabel4();
}

void Form1Logic::ShowLabel4() { view_.ShowLabel4(Label4Text(dirPath_), dirPath_); }

void Form1Logic::Dir1_Open(const std::string& dir) {
  try {
    SetDirPath(dir);
  } catch (const RuntimeError& e) {
    ui_.MsgBox(CannotRead("The directory", dir, e));
    // The list keeps showing the directory it showed.
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].path == dirPath_) view_.SelectDirEntry(i);
  }
}

void Form1Logic::Dir1_OpenEntry(long long index) {
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return;
  // A copy: opening it replaces the entries.
  const std::string dir = entries_[static_cast<std::size_t>(index)].path;
  Dir1_Open(dir);
}

void Form1Logic::Drive1_Change(int index) {
  if (index == driveIndex_ || index < 0 || index >= static_cast<int>(drives_.size())) return;
  const std::string& drive = drives_[static_cast<std::size_t>(index)];
  // The file system that holds the current directory shows that directory;
  // every other one its top directory.
  const std::string cwd = CurrentDirectoryOrRoot();
  const std::string target = MountHolding(drives_, cwd) == drive ? cwd : drive;
  try {
    SetDirPath(target);
    driveIndex_ = index;
  } catch (const RuntimeError& e) {
    view_.SelectDrive(static_cast<std::size_t>(driveIndex_));
    ui_.MsgBox(CannotRead("The file system", drive, e) + " The lists still show " + dirPath_ + ".");
  }
}

void Form1Logic::Command1_Click() {
  if (ui_.MsgBox("Should " + dirPath_ + " be the new path for the formpost attachements?", msg::kYesNoExclamation,
                 "New auto-path") != msg::kAnswerYes)
    return;
  pm_.AutoPath = filePath_;
  try {
    WriteSetting(pm_.AppDir, ui_, pm_.IniPath, "path", pm_.AutoPath);
    view_.Close(true);
  } catch (const RuntimeError& e) {
    ui_.MsgBox(" " + std::to_string(e.code()), msg::kOk, {},
               DetailText(pm_.IniPath, CauseSentence(e),
                          "The settings file could not be created, so the new auto-path holds only until the program "
                          "ends."));
  }
}

void Form1Logic::Command2_Click() { view_.Close(false); }

}  // namespace korrimo
