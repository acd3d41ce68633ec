// The modal interactions, shown with Qt's message box, input dialog and file
// dialogs.
#pragma once

#include "core/app/app_context.h"
#include "core/ui/progress_pace.h"
#include "core/ui/prompter.h"

class QWidget;
#include <QPointer>
#include <QString>
#include <QProgressDialog>
#include <QStringList>
#include <memory>

namespace korrimo {

class QtPrompter final : public Prompter {
 public:
  explicit QtPrompter(AppContext& ctx) : ctx_(ctx) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  int MsgBox(const std::string& prompt, int style, const std::string& title, const std::string& detail = {}) override;
  // The box MsgBox shows, with a further button "Open in text editor" that
  // hands the file to the desktop's default program for it.
  void FileMessage(const std::string& prompt, const std::string& detail, const std::string& file) override;
  bool OpenMailto(const std::string& uri) override;
  std::string InputBox(const std::string& prompt, const std::string& title, const std::string& defaultText) override;
  std::optional<std::string> FileDialog(FileDialogAction action, const FileDialogOptions& options) override;
  void AutoPathDialog() override;
  ProgressSink* BeginProgress(const std::string& title) override;
  // From the core's menu table, as the menus show it.
  std::string MenuShortcut(MenuCommand command) const override;

 private:
  // A message box; file, when not empty, gets the "Open in text editor" button.
  int ShowBox(const std::string& prompt, int style, const std::string& title, const std::string& detail,
              const std::string& file);
  // The window a prompt is centred on.
  QWidget* DialogParent() const;

  AppContext& ctx_;
  QWidget* parent_ = nullptr;
  std::unique_ptr<ProgressSink> progress_;
  // A file that "Open in text editor" could not hand to any program.
  std::string openFailed_;
};

// The progress of a long command: a modal dialog with a Cancel button that
// shows itself and is updated as ProgressPace says.  The dialog is
// made only then: a short command costs no window.  It keeps one size from
// its first showing on, and is on the screen painted whole when the call
// that showed it returns.
class QtProgress final : public ProgressSink {
 public:
  QtProgress(QWidget* parent, const std::string& title);
  ~QtProgress() override;
  bool Report(int done, int total, const std::string& name) override;
  // Shown at once: the command waits for something outside it, and Cancel
  // stops the wait.
  bool Waiting(const std::string& text) override;
  void Finish() override;
  // The dialog, made now if it was not yet.
  QProgressDialog* dialog();

 private:
  void Show();
  // The label's text: the name cut short in its middle where the whole name
  // would not fit the dialog's width.
  QString Figures(int done, int total, const std::string& name) const;

  QPointer<QWidget> parent_;
  bool hadParent_;
  bool made_ = false;
  QString title_;
  QPointer<QProgressDialog> dialog_;  // owned by its parent window, which may go first
  ProgressPace pace_;
};

// "All Files (*.*)|*.*|Text Files (*.txt)|*.txt" as Qt's name filters; a
// pattern "*.*" means every file.
QStringList QtNameFilters(const std::string& filter);
// A message's text as the box shows it: line ends as line breaks.
QString MessageText(const std::string& bytes);

// Hands a mailto: URI to the desktop (QDesktopServices); false when the
// desktop has no program for mailto: links.
bool OpenMailtoOnDesktop(const std::string& uri);

}  // namespace korrimo
