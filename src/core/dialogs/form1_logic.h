// The auto-path dialog's handlers, for every front end: what its Load event,
// the drive list, the directory list and the two buttons do.  The window
// itself is behind Form1View, so that the Qt dialog and the Win32 dialog only
// map their controls onto it.  Paths are bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/dialogs/auto_path.h"

namespace korrimo {

struct PostModule;
class Prompter;

// What the handlers need of the dialog's controls.  Each call shows what it
// is given; none of them raises an event back into the handlers.
class Form1View {
 public:
  virtual ~Form1View() = default;
  // Drive1: the file systems' tops, with the one at index shown.
  virtual void ShowDrives(const std::vector<std::string>& drives, std::size_t index) = 0;
  // Drive1 shows the entry at index again (after a pick that failed).
  virtual void SelectDrive(std::size_t index) = 0;
  // Dir1: the entries of the directory list, the one at chosen selected.
  virtual void ShowDirList(const std::vector<DirListEntry>& entries, std::size_t chosen) = 0;
  // Dir1 selects the entry at index of the entries it shows.
  virtual void SelectDirEntry(std::size_t index) = 0;
  // File1: the names of the chosen directory's files.
  virtual void ShowFiles(const std::vector<std::string>& names) = 0;
  // Label4: the text shown (the display rule applied to path) and the whole
  // path, for a front end that offers it as a tooltip.
  virtual void ShowLabel4(const std::string& shown, const std::string& path) = 0;
  // Closes the dialog; accepted after "&ok".
  virtual void Close(bool accepted) = 0;
};

class Form1Logic {
 public:
  // drives: the file systems Drive1 offers (normally MountedFileSystems()).
  Form1Logic(PostModule& pm, Prompter& ui, Form1View& view, std::vector<std::string> drives);
  Form1Logic(PostModule& pm, Prompter& ui, Form1View& view);

  // The Load event: Drive1 at the file system that holds the current
  // directory, the directory list at the auto-path (or the nearest readable
  // directory above it), and a message when the auto-path is gone.
  void Load();
  // The user picked the drive at index (of Drives()); an index outside them,
  // or the drive already shown, changes nothing.
  void Drive1_Change(int index);
  // The user opened a directory of the list (a double-click, or Enter on it):
  // by its path, or by its index in DirEntries() (one outside them changes
  // nothing).  One that cannot be read leaves the lists and says so.
  void Dir1_Open(const std::string& dir);
  void Dir1_OpenEntry(long long index);
  // "&ok": asks, sets the auto-path, stores it and closes the dialog.
  void Command1_Click();
  // "&cancel", and the title bar's close box.
  void Command2_Click();

  // The path of Dir1, and the path of the dialog's file list (what "&ok"
  // stores).
  const std::string& Dir1Path() const { return dirPath_; }
  const std::string& File1Path() const { return filePath_; }
  const std::vector<std::string>& Drives() const { return drives_; }
  int DriveIndex() const { return driveIndex_; }
  const std::vector<DirListEntry>& DirEntries() const { return entries_; }

  // Sets the path of Dir1, and with it the file list and Label4.  Throws
  // RuntimeError, with every list left as it was, when dir cannot be read.
  void SetDirPath(const std::string& dir);

 private:
  void Dir1_Change(const std::vector<std::string>& files);
  void ShowLabel4();

  PostModule& pm_;
  Prompter& ui_;
  Form1View& view_;
  std::vector<std::string> drives_;
  int driveIndex_ = 0;
  std::vector<DirListEntry> entries_;
  std::string dirPath_, filePath_;
};

}  // namespace korrimo
