// The main window frmEditor: the text area txtEdit over the whole client
// area, the menu tree with its shortcuts and the recent-files entries, and
// the commands the menus start.
#pragma once

#include <string>
#include <vector>

#include "core/editor/document.h"
#include "win32/win_ui.h"

namespace korrimo::win {

class frmEditor {
 public:
  explicit frmEditor(AppContext& ctx) : ctx_(ctx) {}
  // Creates the window (hidden), runs the Load event, centres and shows it.
  bool Create(int show);
  HWND hwnd() const { return hwnd_; }
  HACCEL accelerators() const { return accel_; }

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l);
  LRESULT Handle(UINT m, WPARAM w, LPARAM l);
  void Load();
  void Command(int id);

  // The text area: its text as bytes with "\r\n" line ends, in the code page
  // each line was shown in.
  std::string Text() const;
  void SetText(const std::string& bytes);
  std::string SelText() const;
  int SelLength() const;
  bool ReplaceSel(const std::wstring& text);
  // Keeps a code page for each line as lines are added and taken away.
  void FollowLines();

  void SetCaption(const std::string& caption);
  void EnableClose(bool on);

  // The File menu.
  void mnuFileItem_Click(int index);
  bool ConfirmSave();
  enum class Opened { kLoaded, kAlreadyShown, kNotLoaded };
  Opened OpenDocument(const std::string& name, bool evenIfShown);
  enum class Saved { kWritten, kDeclined, kKept, kFailed };
  Saved SaveTextAs(const std::string& name);
  // Whether the text may be written over its own file that changed on disk
  // since it was loaded or saved; No keeps both.
  bool MayWriteOverChanges(const std::string& name);
  // "Overwrite file?" with the file's full name below it.
  bool MayOverwrite(const std::string& name);
  // Asks before a save writes over an existing file: "Overwrite file?", or,
  // when the file changed on disk, whether to write over those changes.
  enum class WriteOver { kWrite, kDeclined, kKept };
  WriteOver AskBeforeWritingOver(const std::string& name);
  // The digest shown is the document: "&close" enabled, the caption names it.
  void ShowAsOpened(const std::string& name);
  void WriteText(const std::string& name);
  void EmptyDocument();
  void OpenNamed(const std::string& name);
  void AddRecentFile();
  void mnuFileArray_Click(int index);
  // The Edit menu.
  void mnuEdit_Click();
  void mnuEditItem_Click(int index);
  // The Auto menu.
  void mnuAuto_Click();
  void mnufilter_Click();

  AppContext& ctx_;
  HWND hwnd_ = nullptr, txtEdit_ = nullptr;
  HMENU menu_ = nullptr, file_ = nullptr, edit_ = nullptr;
  HACCEL accel_ = nullptr;
  HBRUSH white_ = nullptr;
  std::string caption_;              // the caption as bytes, compared exactly
  LineCodecs codecs_;                // the code page of each line of txtEdit
  std::vector<std::string> recent_;  // mnuFileArray 1..RecentCount
  bool settingText_ = false;
};

}  // namespace korrimo::win
