// The modal interactions, shown with Qt's message box, input dialog and file
// dialogs.
#pragma once

#include "app/app_context.h"
#include "platform/prompter.h"

class QWidget;
#include <QStringList>

namespace korrimo {

class QtPrompter final : public Prompter {
 public:
  explicit QtPrompter(AppContext& ctx) : ctx_(ctx) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  int MsgBox(const std::string& prompt, int style, const std::string& title) override;
  std::string InputBox(const std::string& prompt, const std::string& title, const std::string& defaultText) override;
  std::optional<std::string> FileDialog(int action, const FileDialogOptions& options) override;
  void AutoPathDialog() override;

 private:
  AppContext& ctx_;
  QWidget* parent_ = nullptr;
};

// "All Files (*.*)|*.*|Text Files (*.txt)|*.txt" as Qt's name filters; a
// pattern "*.*" means every file.
QStringList QtNameFilters(const std::string& filter);
// A message's text as the box shows it: line ends as line breaks.
QString MessageText(const std::string& bytes);

}  // namespace korrimo
