// The prompt interface on Win32: MessageBoxW, a task dialog for a message
// about a file that a text editor can open, an input box, the common open
// and save dialogs, the auto-path dialog and a progress dialog with Cancel.
#pragma once

#include <memory>

#include "win32/win_ui.h"

namespace korrimo::win {

class WinProgress;

class WinPrompter : public Prompter {
 public:
  explicit WinPrompter(AppContext& ctx);
  ~WinPrompter() override;
  int MsgBox(const std::string& prompt, int style = msg::kOk, const std::string& title = {},
             const std::string& detail = {}) override;
  void FileMessage(const std::string& prompt, const std::string& detail, const std::string& file) override;
  bool OpenMailto(const std::string& uri) override;
  std::string InputBox(const std::string& prompt, const std::string& title, const std::string& defaultText) override;
  std::optional<std::string> FileDialog(FileDialogAction action, const FileDialogOptions& options) override;
  void AutoPathDialog() override;
  ProgressSink* BeginProgress(const std::string& title) override;
  // The dialog font (Tahoma, Segoe UI, MS Sans Serif) has no arrow; ">" as
  // the read-me writes it.
  std::string_view MenuSeparator() const override { return " > "; }
  // From the core's menu table, as the menus show it.
  std::string MenuShortcut(MenuCommand command) const override;

 private:
  HWND Owner() const;
  AppContext& ctx_;
  std::unique_ptr<WinProgress> progress_;
};

// The filter of the common dialogs: "description|pattern|..." as the
// double-NUL-terminated list of pairs that OPENFILENAMEW takes.
std::wstring CommonDialogFilter(const std::string& filter);

}  // namespace korrimo::win
