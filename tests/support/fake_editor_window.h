// A main window for the commands' tests: the EditorWindow port over the
// document model and a plain text, the way a text widget holds it (line
// breaks "\r\n", a selection, the caret), with the change rule, the limit on
// edits and a clipboard that can be taken away.  What the commands made of
// the window stays readable: the caption, the menu items' states, the
// recent-files entries, the line shown at the top.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app/app_context.h"
#include "core/editor/shown_document.h"
#include "core/ui/editor_window.h"

namespace korrimo::test {

class FakeEditorWindow : public EditorWindow {
 public:
  explicit FakeEditorWindow(AppContext& ctx) : ctx_(ctx) {}

  // The widget's side: its text, and the selection in it.
  std::u16string shown;
  std::size_t selStart = 0, selEnd = 0;
  // The window's state as the commands left it.
  std::string caption = "Korrimo Editor: Untitled";
  bool closeEnabled = false;
  std::optional<bool> cutAndCopyEnabled;
  bool separatorShown = false;
  std::vector<std::pair<int, std::string>> recentEntries;
  std::optional<std::size_t> topLine;
  int closeRequests = 0;
  // The clipboard's text (with "\r\n" line breaks); nothing: no clipboard.
  std::optional<std::string> clipboard = std::string();

  // The user selects characters from..to of the shown text.
  void Select(std::size_t from, std::size_t to) {
    selStart = std::min(from, shown.size());
    selEnd = std::min(to, shown.size());
  }
  // The user types text (widget characters) over the selection; the
  // document model follows as the Win32 control tells it.
  void Type(const std::u16string& text) {
    shown.replace(selStart, selEnd - selStart, text);
    selStart = selEnd = selStart + text.size();
    doc_.Follow(LineCount(), LineOf(selEnd));
    ctx_.pm.TextChanged = 1;
  }

  std::string Text() const override { return doc_.Bytes(shown); }
  void SetText(std::string_view bytes) override {
    shown = doc_.Show(bytes);
    selStart = selEnd = 0;
    ctx_.pm.TextChanged = 1;
  }
  std::string SelText() const override {
    return doc_.Bytes(std::u16string_view(shown).substr(selStart, selEnd - selStart), LineOf(selStart));
  }
  std::size_t SelLength() const override { return selEnd - selStart; }
  bool ReplaceSelection(std::string_view bytes) override {
    const std::u16string text = editor::ShowBytes(bytes, editor::WidgetBreaks::kCrLf);
    const std::size_t after = shown.size() - SelLength() + text.size();
    const std::u16string& tail = selEnd < shown.size() ? shown : text;
    if (!text.empty() && !editor::WithinDocumentLimit(after, tail.ends_with(u"\r\n"))) {
      editor::ReportTextTooLong(*ctx_.ui);
      return false;
    }
    Type(text);
    return true;
  }
  std::string Caption() const override { return caption; }
  void SetCaption(const std::string& c) override { caption = c; }
  void EnableClose(bool on) override { closeEnabled = on; }
  void EnableCutAndCopy(bool on) override { cutAndCopyEnabled = on; }
  void ShowRecentSeparator() override { separatorShown = true; }
  void AddRecentEntry(int index, const std::string& name) override { recentEntries.emplace_back(index, name); }
  void ShowLineAtTop(std::size_t line) override { topLine = line; }
  std::size_t CaretLine() const override { return LineOf(selStart); }
  bool ReplaceLine(std::size_t line, std::string_view bytes) override {
    std::size_t start = 0;
    for (std::size_t n = 0; n < line; ++n) {
      start = shown.find(u'\n', start);
      if (start == std::u16string::npos) return false;
      ++start;
    }
    const std::size_t end = std::min(shown.find(u'\n', start), shown.size());
    Select(start, end > start && shown[end - 1] == u'\r' ? end - 1 : end);
    return ReplaceSelection(bytes);
  }
  bool PutOnClipboard(const std::string& bytes) override {
    if (!clipboard) return false;
    clipboard = bytes;
    return true;
  }
  std::optional<std::string> ClipboardText() override { return clipboard; }
  void RequestClose() override { ++closeRequests; }

  const LineCodecs& codePages() const { return doc_.codePages(); }

 private:
  std::size_t LineOf(std::size_t at) const {
    return static_cast<std::size_t>(std::count(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(at), u'\n'));
  }
  std::size_t LineCount() const { return LineOf(shown.size()) + 1; }

  AppContext& ctx_;
  editor::ShownDocument doc_{editor::WidgetBreaks::kCrLf};
};

}  // namespace korrimo::test
