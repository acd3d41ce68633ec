/*
 * Builds the text of a digest and loads a finished digest into the editor. A record is a head, the
 * decoded text and a numbered tail; FormatRecord joins them, while other writers can append the
 * pieces around text they hold. Crash recovery in run_journal.cpp rebuilds the same pieces to
 * recognise records, so layout and parser must change together.
 */
#include "core/convert/digest.h"

#include <algorithm>
#include <charconv>

#include "core/editor/document.h"
#include "core/platform/directories.h"
#include "core/platform/line_cursor.h"
#include "core/platform/paths.h"

namespace korrimo {

namespace {
constexpr std::string_view kSignature = "korrimo post converter";
}


void AppendRecordHead(std::string& r, std::string_view dateTime) {
  r += "issued:  ";
  r += dateTime;
  r += "\r\n";
  // Recovery compares this line byte for byte with digests already on disk; another spelling would
  // keep it from cutting off a torn record written earlier.
  r += "read-[]  replied-[]  archieved-[]  ";
  r += "\r\n\r\n";
}

void AppendRecordTail(std::string& r, std::int16_t number) {
  // The longest value, "-32768", takes six characters, so eight always suffice.
  char digits[8];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
  r += "\r\n\r\n";
  // ParseDigest spells out this rule again to find where a record's text ends.
  r += "___________________#";
  r.append(digits, ec == std::errc() ? static_cast<std::size_t>(end - digits) : 0);
  r += "^________________________________________";
  r += "\r\n\r\n\r\n";
}

std::string FormatRecord(std::string_view dateTime, std::string_view decodedText, std::int16_t number) {
  std::string r;
  // The fixed pieces and the longest number stay under 160 bytes, so the string grows without
  // reallocating.
  r.reserve(dateTime.size() + decodedText.size() + 160);
  AppendRecordHead(r, dateTime);
  r += decodedText;
  AppendRecordTail(r, number);
  return r;
}

std::string SignatureLine() {
  std::string s(44, ' ');
  s += kSignature;
  s += "\r\n";
  return s;
}

std::string DigestTooLongMessage(const std::string& digestFile) {
  return "More messages than editor can handle!\r\n"
         "To view or print, you may open the output-file:\r\n\r\n" +
         digestFile +
         "\r\n\r\n"
         "with WinWord, Write, Wordpad or the wordprocessor of your choice.";
}

ShownDigest ShowDigest(PostModule& pm, Prompter& ui, const SetTextFn& setText, std::int64_t from) {
  // Read and measured as the editor reads a document; a digest far too long
  // for the editor is refused without being read.
  editor::LoadedDocument doc;
  std::string bytes;
  const std::string fullName = fs::JoinPath(fs::CurrentDirectory(), pm.DigestFile);
  if (!editor::ReadDocument(pm.DigestFile, doc, &bytes)) {
    ui.FileMessage(DigestTooLongMessage(pm.DigestFile),
                   "The digest is " + fullName +
                       "\nIt holds all of today's records; open it with a text editor (Open in text editor) to "
                       "read them.",
                   fullName);
    // Returning here leaves pm.Origin and the text area as they were.
    return {};
  }
  setText(doc.text);
  pm.Origin = {fullName, doc.stamp, doc.changed_ns};
  // The lines before `from`, split as the editor split them.
  ShownDigest shown{true, 0};
  // Clamping turns a negative offset into 0 and one past the end into the whole file; with two
  // lines before it, lineOfFrom becomes 2, counted from zero.
  fs::LineCursor lines(std::string_view(bytes).substr(0, static_cast<std::size_t>(std::clamp<std::int64_t>(
                                                             from, 0, static_cast<std::int64_t>(bytes.size())))));
  for (std::string_view line; lines.Next(line);) ++shown.lineOfFrom;
  return shown;
}

}  // namespace korrimo
