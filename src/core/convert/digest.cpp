#include "convert/digest.h"

#include "platform/codec.h"
#include "platform/files.h"

namespace korrimo {

namespace {
constexpr std::string_view kSignature = "korrimo post converter";
}

std::string FormatRecord(std::string_view dateTime, std::string_view decodedText, std::int16_t number) {
  std::string r;
  r.reserve(decodedText.size() + 180);
  r += "issued:  ";
  r += dateTime;
  r += "\r\n";
  r += "read-[]  replied-[]  archieved-[]  ";
  r += "\r\n\r\n";
  r += decodedText;
  r += "\r\n\r\n";
  r += "___________________#";
  r += std::to_string(number);
  r += "^________________________________________";
  r += "\r\n\r\n\r\n";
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

bool ShowDigest(PostModule& pm, Prompter& ui, const SetTextFn& setText) {
  // No character of the text takes more than three bytes of the file, so a
  // file of more than three times the limit is too long without reading it:
  // a long digest costs no memory to refuse.
  if (fs::StatFile(pm.DigestFile).size > static_cast<std::int64_t>(3 * kEditorLimit)) {
    ui.MsgBox(DigestTooLongMessage(pm.DigestFile), msg::kOk, {});
    return false;
  }
  const std::string data = fs::ReadFile(pm.DigestFile);
  std::string text;
  text.reserve(data.size() + 2);
  fs::LineCursor lines(data);
  std::string_view line;
  while (lines.Next(line)) {
    text += line;
    text += "\r\n";
  }
  if (DisplayLength(text) > kEditorLimit) {
    ui.MsgBox(DigestTooLongMessage(pm.DigestFile), msg::kOk, {});
    return false;
  }
  setText(text);
  return true;
}

}  // namespace korrimo
