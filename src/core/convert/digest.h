// The digest file: the records of converted submissions and the signature
// line that ends every run, and loading it for the text area.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/app/post_module.h"
#include "core/editor/document.h"
#include "core/ui/prompter.h"

namespace korrimo {

// The most characters the text area takes from a file (counted as the text
// area holds them).
inline constexpr std::size_t kEditorLimit = editor::kMaxDocumentChars;

// One record: the "issued:  " line with the file's date and time, the
// bracket line, an empty line, the decoded text, an empty line, the numbered
// separator line and two empty lines.
std::string FormatRecord(std::string_view dateTime, std::string_view decodedText, std::int16_t number);
// The record's pieces before the decoded text (the issued line, the bracket
// line and the empty line) and after it (the empty line, the numbered
// separator line, the two empty lines), for a writer that passes the decoded
// text on without copying it.
void AppendRecordHead(std::string& into, std::string_view dateTime);
void AppendRecordTail(std::string& into, std::int16_t number);

// 44 blanks, the signature, carriage return and line feed.
std::string SignatureLine();

// The too-long message that names the digest file.
std::string DigestTooLongMessage(const std::string& digestFile);

// Puts a whole text into the text area (which marks the document changed).
using SetTextFn = std::function<void(const std::string& text)>;

// What ShowDigest did: whether the text was handed over, and the line of the
// shown text where the file's byte at `from` begins (0 when not shown).
struct ShownDigest {
  bool shown = false;
  std::size_t lineOfFrom = 0;
};

// Loads the digest file pm.DigestFile from the current directory line by
// line, each line followed by carriage return and line feed, and hands the
// text to setText; a text longer than the editor's limit is not shown, the
// too-long message is, naming the digest's full name and offering to open it
// with another program.  The file is read once, for the text and for the
// line of `from` alike.  When the text was handed over, pm.Origin names the
// digest by its full name, as it was read.  Failures pass to the caller as
// RuntimeError.
ShownDigest ShowDigest(PostModule& pm, Prompter& ui, const SetTextFn& setText, std::int64_t from = 0);

}  // namespace korrimo
