// Every modal interaction of the program goes through this interface: message
// boxes, the input box, the open and save file dialogs and the auto-path
// dialog.  The windows implement it with Qt; tests use a scripted one that
// gives prepared answers and records what was shown.  Texts are bytes (UTF-8).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/ui/menu_command.h"

namespace korrimo {

namespace msg {
// Message box styles.
inline constexpr int kOk = 0;               // OK button, no icon
inline constexpr int kExclamation = 48;     // OK button, exclamation icon
inline constexpr int kYesNoExclamation = 52;  // Yes and No, exclamation icon
inline constexpr int kYesNoQuestion = 292;  // Yes and No, question icon, No is the default
inline constexpr int kYesNoQuestionYesDefault = 36;  // Yes and No, question icon, Yes is the default
// Answers.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
// The title of a message box shown without one.
inline constexpr const char* kAppTitle = "KorrimoPost";
}  // namespace msg

// Which of the file dialogs to show: open an existing file, or name one to
// save into.
enum class FileDialogAction { kOpen, kSave };

// The file dialogs' settings: Filter is pairs of a description and a pattern,
// all joined by "|"; FilterIndex is the preselected pair, counted from 1.
// InitialName, when not empty, is the full name the dialog starts with (the
// save dialog offers it, in its folder); else InitialDir, when not empty, is
// the folder it starts in.
struct FileDialogOptions {
  std::string Filter;
  int FilterIndex = 1;
  std::string InitialName;
  std::string InitialDir;
};

// Whether a message box style asks Yes or No.
inline bool IsYesNoStyle(int style) {
  return style == msg::kYesNoExclamation || style == msg::kYesNoQuestion || style == msg::kYesNoQuestionYesDefault;
}

// What a running command can show while it works, and whether the user asked
// it to stop.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // done of total; name is the file being worked on.  Returns false when the
  // user asked to stop.
  virtual bool Report(int done, int total, const std::string& name) = 0;
  // The command waits for something outside it (another run of the same
  // folder) and says so; called again and again while it waits.  Returns
  // false when the user asked to stop waiting.
  virtual bool Waiting(const std::string& text) {
    (void)text;
    return true;
  }
  // Called while the command works between reports (before each file, and
  // again and again while it commits what it did): keeps the display
  // answering.  Returns false once the user asked to stop.
  virtual bool Poll() { return true; }
  // True for a display whose Poll keeps it answering: the command then
  // commits its work on a helper thread while it polls, and keeps each
  // commit short, so that a Cancel is answered at once.
  virtual bool AnswersWhileBusy() const { return false; }
  virtual void Finish() = 0;
};

class Prompter {
 public:
  virtual ~Prompter() = default;

  // Shows a modal message box; returns msg::kAnswerOk, kAnswerYes or kAnswerNo.
  // An empty title shows msg::kAppTitle.  The detail, when there is one, is
  // shown below the prompt in plain words: what happened, to which file or
  // folder, and what the user can do.
  virtual int MsgBox(const std::string& prompt, int style = msg::kOk, const std::string& title = {},
                     const std::string& detail = {}) = 0;

  // A message about one file that the user may want to look at with another
  // program: a box with an OK button, no icon and the default title, as
  // MsgBox shows it, where the desktop can open files with a second button
  // that opens the file in the desktop's default program for it.
  virtual void FileMessage(const std::string& prompt, const std::string& detail, const std::string& file) {
    (void)file;
    MsgBox(prompt, msg::kOk, {}, detail);
  }

  // Hands a mailto: URI to the desktop's mail program (its handler for
  // mailto: links), which opens a new message; false when there is none.
  virtual bool OpenMailto(const std::string& uri) {
    (void)uri;
    return false;
  }
  // Modal input box; gives the confirmed text, or the empty text on cancel.
  virtual std::string InputBox(const std::string& prompt, const std::string& title,
                               const std::string& defaultText) = 0;

  // The open and save dialogs; the chosen full name, or nothing when the
  // user cancelled.
  virtual std::optional<std::string> FileDialog(FileDialogAction action, const FileDialogOptions& options) = 0;

  // Opens the auto-path dialog modally and returns when it closes.  Failures
  // while opening it pass to the caller as RuntimeError.
  virtual void AutoPathDialog() = 0;

  // How a message names a menu command: the menu's title and the item's
  // caption without its access key, joined by the separator this front
  // end's message font can show ("Auto \u25B8 file-filter").
  virtual std::string_view MenuSeparator() const { return " \u25B8 "; }
  std::string MenuPath(std::string_view menu, std::string_view item) const {
    std::string path(menu);
    path += MenuSeparator();
    path += item;
    return path;
  }
  // The shortcut key of a menu command as the menu shows it ("Ctrl+D"), ""
  // where there is none.  The front ends give it from the core's menu
  // table, so that a message names the key the menu has.
  virtual std::string MenuShortcut(MenuCommand command) const {
    (void)command;
    return {};
  }
  // The shortcut after a command's name in a message: " (Ctrl+D)", or "".
  std::string ShortcutHint(MenuCommand command) const {
    const std::string key = MenuShortcut(command);
    return key.empty() ? key : " (" + key + ")";
  }
  // The command's menu path followed by its shortcut:
  // "Auto \u25B8 formpost dir ..., Ctrl+D".
  std::string MenuPathAndShortcut(std::string_view menu, std::string_view item, MenuCommand command) const {
    std::string text = MenuPath(menu, item);
    const std::string key = MenuShortcut(command);
    if (!key.empty()) text += ", " + key;
    return text;
  }

  // A progress display for a long command; nullptr where there is none.
  virtual ProgressSink* BeginProgress(const std::string& title) {
    (void)title;
    return nullptr;
  }
};

// What FileMessage says when no program opened the file.
inline constexpr const char* kNoProgramOpenedFile = "No program opened the file.";
inline std::string NoProgramOpenedDetail(const std::string& file) {
  return "The file is " + file + "\nOpen it with a text editor of your choice.";
}

inline std::string EffectiveTitle(const std::string& title) { return title.empty() ? msg::kAppTitle : title; }

}  // namespace korrimo
