// The main window frmEditor: the text area txtEdit over the whole client
// area, the menu tree with its shortcuts and the recent-files entries.  It is
// the commands' EditorWindow: what the menus start is the core's
// (core/editor, core/convert, core/app); this class maps the controls and
// messages onto it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/menu/menu_table.h"
#include "core/editor/shown_document.h"
#include "core/ui/editor_window.h"
#include "win32/win_ui.h"

#include <commdlg.h>

namespace korrimo::win {

class frmEditor : public EditorWindow {
 public:
  explicit frmEditor(AppContext& ctx) : ctx_(ctx) {}
  // Creates the window (hidden), runs the Load event, centres and shows it.
  bool Create(int show);
  HWND hwnd() const { return hwnd_; }
  HACCEL accelerators() const { return accel_; }
  // The Find dialog while it is open (its keys go through IsDialogMessage).
  HWND findDialog() const { return findDialog_; }

  // The commands' port.
  std::string Text() const override;
  void SetText(std::string_view bytes) override;
  std::string SelText() const override;
  std::size_t SelLength() const override;
  bool ReplaceSelection(std::string_view bytes) override;
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption) override;
  void EnableClose(bool on) override;
  void EnableCutAndCopy(bool on) override;
  void ShowRecentSeparator() override;
  void AddRecentEntry(int index, const std::string& name) override;
  void ShowLineAtTop(std::size_t line) override;
  std::size_t CaretLine() const override;
  bool ReplaceLine(std::size_t line, std::string_view bytes) override;
  bool PutOnClipboard(const std::string& bytes) override;
  std::optional<std::string> ClipboardText() override;
  void RequestClose() override;

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l);
  LRESULT Handle(UINT m, WPARAM w, LPARAM l);
  void BuildMenus();
  void Command(int id);
  void EnableWhere(Enabling rule, bool on);
  // Edit > find and find next.
  void OpenFind();
  void FindNext();
  // Tells the document model how many lines the control holds after an edit.
  void FollowLines();
  // The selection's ends in characters.
  std::pair<DWORD, DWORD> Selection() const;
  // Whether inserted may take the selection's place within the editor's
  // limit; says so when not.
  bool Fits(const std::wstring& inserted);
  // The text area's subclass: typing and pasting within the limit.
  static LRESULT CALLBACK TextProc(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR self);
  // The Auto menu's filter prompt.
  void mnufilter_Click();

  AppContext& ctx_;
  HWND hwnd_ = nullptr, txtEdit_ = nullptr;
  HMENU menu_ = nullptr, file_ = nullptr, edit_ = nullptr;
  HACCEL accel_ = nullptr;
  HBRUSH white_ = nullptr;
  std::string caption_;  // the caption as bytes, compared exactly
  editor::ShownDocument doc_{editor::WidgetBreaks::kCrLf};
  bool settingText_ = false;
  bool recentSeparator_ = false;
  UINT findMessage_ = 0;
  HWND findDialog_ = nullptr;
  FINDREPLACEW find_{};
  DWORD findFlags_ = 0;  // match case, as the dialog last had it
  wchar_t findWhat_[256] = {};
};

}  // namespace korrimo::win
