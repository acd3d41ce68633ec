// The document as a text widget shows it: the conversion between the
// document's bytes and the widget's text, the code page of each line, and the
// editor's limit as typing and pasting count it.
//
// The document's bytes have "\r\n" line ends.  The widget's text breaks
// lines the way the widget does: a line feed (or a paragraph separator) in
// the Qt text area, carriage return and line feed in the Win32 EDIT control.
// The codec (platform/codec.h) shows each line as UTF-8 or Windows-1252 and
// keeps every byte; ShownDocument remembers which code page each line was
// shown in and follows the widget's edits, so that the text is written back
// in the code pages it came in, by both front ends alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/platform/codec.h"

namespace korrimo {
class Prompter;
}

namespace korrimo::editor {

// How a widget breaks the lines of the text it holds.
enum class WidgetBreaks {
  kLf,    // a line feed or a paragraph separator
  kCrLf,  // carriage return and line feed; a lone carriage return (a paste) counts as one too
};

// Bytes with "\r\n" line ends as the widget's text; with codecs, the code
// page of every line goes there.
std::u16string ShowBytes(std::string_view bytes, WidgetBreaks breaks, LineCodecs* codecs = nullptr);
// The widget's text as bytes with "\r\n" line ends, line i in codecs[i] where
// its characters fit that code page, else in UTF-8.
std::string BytesOfShown(std::u16string_view shown, WidgetBreaks breaks, const LineCodecs* codecs = nullptr);

// Whether a text of chars characters (as CountedLength counts them) may stand
// in the editor: saved and opened again it must not hold more than
// kMaxDocumentChars, and a last line without a line end gains one there.
bool WithinDocumentLimit(std::size_t chars, bool lastLineEnded);
// "More text than the editor can handle!", for an edit refused for the limit.
void ReportTextTooLong(Prompter& ui);

class ShownDocument {
 public:
  explicit ShownDocument(WidgetBreaks breaks) : breaks_(breaks), codecs_(1, LineCodec::kUtf8) {}

  // The widget's text for the document's bytes; every line's code page is
  // remembered.
  std::u16string Show(std::string_view bytes);
  // The widget's whole text as the document's bytes.
  std::string Bytes(std::u16string_view shown) const;
  // A part of the widget's text that begins on line firstLine (a selection)
  // as bytes, its lines in their code pages.
  std::string Bytes(std::u16string_view part, std::size_t firstLine) const;

  // The widget replaced text on line `line`: joined line breaks went with
  // the text it took away, split ones came with the text it put there.  The
  // lines joined into `line` are gone; new lines take the code page of the
  // line they were split from.
  void Edited(std::size_t line, std::size_t joined, std::size_t split);
  // For a widget that tells only that its text changed: it now holds lines
  // lines, with the caret on caretLine after the edit, which happened there.
  void Follow(std::size_t lines, std::size_t caretLine);

  // Characters as the editor's limit counts them: a line break is two.
  std::size_t CountedLength(std::u16string_view shown) const;

  const LineCodecs& codePages() const { return codecs_; }

 private:
  WidgetBreaks breaks_;
  LineCodecs codecs_;  // one for each line of the widget's text
};

}  // namespace korrimo::editor
