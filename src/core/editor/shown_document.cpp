/*
 * Turns a document's bytes into the text a widget holds and back again, remembering the code page
 * of each line. Loading drops the carriage returns of line ends, decodes line by line and puts in
 * the widget's own breaks; saving reverses these steps. Code pages are matched to lines by
 * position alone, so an edit that adds or removes lines has to be passed on before the text
 * becomes bytes, or lines are encoded by a neighbour's entry.
 */
#include "core/editor/shown_document.h"

#include <algorithm>

#include "core/editor/document.h"
#include "core/ui/prompter.h"

namespace korrimo::editor {
namespace {

// "\r\n" to "\n".
std::string LineFeeds(std::string_view bytes) {
  std::string lf;
  lf.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A carriage return with no line feed after it stays; the decoder shows it as an escape
    // character, and saving gives it back.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    lf.push_back(bytes[i]);
  }
  return lf;
}

// "\n" to "\r\n".
std::string CrLfs(std::string_view lf) {
  std::string out;
  out.reserve(lf.size() + lf.size() / 16);
  for (char c : lf) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::u16string ShowBytes(std::string_view bytes, WidgetBreaks breaks, LineCodecs* codecs) {
  std::u16string u = DecodeForDisplay(LineFeeds(bytes), codecs);
  if (breaks == WidgetBreaks::kLf) return u;
  std::u16string out;
  out.reserve(u.size() + u.size() / 16);
  for (char16_t c : u) {
    if (c == u'\n') out.push_back(u'\r');
    out.push_back(c);
  }
  return out;
}

std::string BytesOfShown(std::u16string_view shown, WidgetBreaks breaks, const LineCodecs* codecs) {
  if (breaks == WidgetBreaks::kLf) return CrLfs(EncodeFromDisplay(shown, codecs));
  std::u16string u;
  u.reserve(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Both forms make one break: "a\r\nb\rc" is three lines, which keeps line numbers in step with
    // codecs.
    if (shown[i] == u'\r') {
      u.push_back(u'\n');
      if (i + 1 < shown.size() && shown[i + 1] == u'\n') ++i;
    } else {
      u.push_back(shown[i]);
    }
  }
  return CrLfs(EncodeFromDisplay(u, codecs));
}

bool WithinDocumentLimit(std::size_t chars, bool lastLineEnded) {
  return chars + (lastLineEnded ? 0 : 2) <= kMaxDocumentChars;
}

void ReportTextTooLong(Prompter& ui) {
  ui.MsgBox("More text than the editor can handle!", msg::kOk, {},
            "The editor holds at most " + std::to_string(kMaxDocumentChars) +
                " characters; what would go beyond was not taken.");
}

std::u16string ShownDocument::Show(std::string_view bytes) {
  LineCodecs codecs;
  std::u16string shown = ShowBytes(bytes, breaks_, &codecs);
  // Edited takes size minus one as the last index, which would wrap on an empty list.
  if (codecs.empty()) codecs.push_back(LineCodec::kUtf8);
  codecs_ = std::move(codecs);
  return shown;
}

std::string ShownDocument::Bytes(std::u16string_view shown) const { return BytesOfShown(shown, breaks_, &codecs_); }

std::string ShownDocument::Bytes(std::u16string_view part, std::size_t firstLine) const {
  const LineCodecs codecs(codecs_.begin() + static_cast<std::ptrdiff_t>(std::min(firstLine, codecs_.size())),
                          codecs_.end());
  return BytesOfShown(part, breaks_, &codecs);
}

void ShownDocument::Edited(std::size_t line, std::size_t joined, std::size_t split) {
  if (line >= codecs_.size()) line = codecs_.size() - 1;
  const auto at = codecs_.begin() + static_cast<std::ptrdiff_t>(line + 1);
  const std::size_t gone = std::min(joined, codecs_.size() - (line + 1));
  codecs_.erase(at, at + static_cast<std::ptrdiff_t>(gone));
  codecs_.insert(codecs_.begin() + static_cast<std::ptrdiff_t>(line + 1), split, codecs_[line]);
}

void ShownDocument::Follow(std::size_t lines, std::size_t caretLine) {
  if (lines == 0 || lines == codecs_.size()) return;
  if (lines > codecs_.size()) {
    // The caret stands on the last line the edit made.
    const std::size_t added = lines - codecs_.size();
    Edited(caretLine >= added ? caretLine - added : 0, 0, added);
  } else {
    // Lines joined into the caret's line are gone.
    Edited(caretLine, codecs_.size() - lines, 0);
  }
  // With the caret near the end, Edited can find too few entries after it to remove; this cuts the
  // rest.
  codecs_.resize(lines, LineCodec::kUtf8);
}

std::size_t ShownDocument::CountedLength(std::u16string_view shown) const {
  std::size_t n = shown.size();
  // A kCrLf text already holds two characters for a break.
  if (breaks_ == WidgetBreaks::kLf)
    for (char16_t c : shown)
      if (c == u'\n' || c == 0x2029) ++n;
  return n;
}

}  // namespace korrimo::editor
