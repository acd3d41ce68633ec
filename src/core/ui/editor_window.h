// What the main window's commands need of the main window: its text as
// bytes, the selection, the caption, the "&close" item, the recent-files
// entries, where the view stands, the clipboard and closing.  Each front end
// implements it over its own widgets; the commands (core/editor,
// core/convert/convert_command.h) hold the behaviour.
//
// Texts are bytes.  The text has "\r\n" line ends, every line in the code
// page it was shown in (editor::ShownDocument keeps them for the widget).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korrimo {

// The main window's outer size at start, in twips; it opens centred on the
// screen.
inline constexpr int kEditorWidthTwips = 7695;
inline constexpr int kEditorHeightTwips = 6780;

// A menu item's caption that shows text as it is: both window systems take
// "&" for the mark of an access key, and "&&" for an "&".
inline std::string LiteralMenuCaption(std::string_view text) {
  std::string caption;
  caption.reserve(text.size());
  for (char c : text) {
    if (c == '&') caption.push_back('&');
    caption.push_back(c);
  }
  return caption;
}

class EditorWindow {
 public:
  virtual ~EditorWindow() = default;

  // The whole text, and replacing it.  Setting the text is a change of the
  // contents as any other (the change rule marks the document).
  virtual std::string Text() const = 0;
  virtual void SetText(std::string_view bytes) = 0;

  // The selection: its text and its length in characters.  ReplaceSelection
  // puts bytes in its place (at the caret when nothing is selected) and keeps
  // the caret in view; it refuses, says so and returns false, when the text
  // would go past what a document may hold.
  virtual std::string SelText() const = 0;
  virtual std::size_t SelLength() const = 0;
  virtual bool ReplaceSelection(std::string_view bytes) = 0;

  // The caption, as the bytes last set (so that file names compare exactly).
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;

  // The File menu's "&close" item, and the Edit menu's cut and copy.
  virtual void EnableClose(bool on) = 0;
  virtual void EnableCutAndCopy(bool on) = 0;

  // The recent-files entries: the separator before them is shown, and an
  // entry of that index (counted from 1) added for a file name, shown as
  // LiteralMenuCaption gives it.
  virtual void ShowRecentSeparator() = 0;
  virtual void AddRecentEntry(int index, const std::string& name) = 0;

  // The line the caret stands in, counted from 0.
  virtual std::size_t CaretLine() const = 0;
  // Puts bytes in place of a line's text (its line end stays), as an edit of
  // the user's own that undo takes back; false when the line is not there or
  // the text would go past what a document may hold.
  virtual bool ReplaceLine(std::size_t line, std::string_view bytes) = 0;
  // The caret at the start of a line (the last line when there are fewer),
  // and that line at the top of the view as far as the text goes.
  virtual void ShowLineAtTop(std::size_t line) = 0;

  // The clipboard, emptied and given the text; false when there is no
  // clipboard to be had.  And its text with "\r\n" line breaks, nothing
  // when there is no clipboard.
  virtual bool PutOnClipboard(const std::string& bytes) = 0;
  virtual std::optional<std::string> ClipboardText() = 0;

  // Asks the window to close as its close button does (the close question
  // runs before it goes).
  virtual void RequestClose() = 0;
};

}  // namespace korrimo
