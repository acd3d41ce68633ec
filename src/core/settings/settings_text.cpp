/*
 * Turns the raw bytes of the settings file into text and back, keeping the encoding so that a
 * rewritten file stays in the form it had. Decoding looks for a byte order mark first, then tests
 * for UTF-8, and only then tries the ANSI code page. Lines that fail are collected by number in
 * unreadable, which the caller must check before writing the text back. Encoding falls back to
 * UTF-8 with a mark when the text does not fit the encoding asked for.
 */
#include "core/settings/settings_text.h"

#include <optional>

#include "core/platform/utf8.h"
#include "core/platform/wide_text.h"

namespace korrimo {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr char32_t kReplacement = 0xFFFD;

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const std::size_t n = DecodeUtf8(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The 1-based number of the line that holds text's end.
std::size_t LineAtEnd(const std::string& text) {
  std::size_t line = 1;
  for (char c : text) line += c == '\n';
  return line;
}

// Looking at the last entry is enough to keep out duplicates, because the line numbers arrive in
// rising order.
void NoteLine(std::vector<std::size_t>& lines, std::size_t line) {
  if (lines.empty() || lines.back() != line) lines.push_back(line);
}

SettingsText DecodeUtf16(std::string_view bytes, bool bigEndian) {
  SettingsText out;
  out.encoding = bigEndian ? SettingsEncoding::kUtf16Be : SettingsEncoding::kUtf16Le;
  auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t cp = unit(i);
    // A high half counts only with a low half right after it, so i + 3 must still be inside the
    // bytes. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; the extra step of i skips
    // the low half.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      NoteLine(out.unreadable, LineAtEnd(out.text));
      cp = kReplacement;
    }
    AppendUtf8(out.text, cp);
  }
  if (i < bytes.size()) {
    NoteLine(out.unreadable, LineAtEnd(out.text));
    AppendUtf8(out.text, kReplacement);
  }
  return out;
}

}  // namespace

SettingsText DecodeSettings(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE") return DecodeUtf16(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return DecodeUtf16(bytes.substr(2), true);
  SettingsText out;
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    out.encoding = SettingsEncoding::kUtf8Bom;
    bytes.remove_prefix(kUtf8Bom.size());
  }
  out.text = std::string(bytes);
  if (ValidUtf8(bytes)) return out;
  // Not UTF-8: on Windows the file is in the ANSI code page, as Notepad
  // saves it there; on a POSIX system (no code page) the bytes stay.
  if (out.encoding == SettingsEncoding::kPlain) {
    if (std::optional<std::string> text = Utf8FromAnsi(bytes)) {
      out.text = std::move(*text);
      out.encoding = SettingsEncoding::kAnsi;
      return out;
    }
  }
  // A plain letter converts wherever there is a code page, so nothing here means a system without
  // one.
  if (!Utf8FromAnsi("a")) return out;  // bytes are names here
  // A line that is no text in the code page, or not UTF-8 after a UTF-8
  // mark, is named; its bytes stand as they are.
  std::size_t line = 1, start = 0;
  // Runs one step past the last byte, so that a last line without a line feed is checked too.
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != '\n') continue;
    const std::string_view text = bytes.substr(start, i - start);
    if (!ValidUtf8(text) && (out.encoding == SettingsEncoding::kUtf8Bom || !Utf8FromAnsi(text)))
      out.unreadable.push_back(line);
    ++line;
    start = i + 1;
  }
  return out;
}

std::string EncodeSettings(std::string_view text, SettingsEncoding encoding) {
  switch (encoding) {
    case SettingsEncoding::kPlain:
      return std::string(text);
    case SettingsEncoding::kAnsi:
      if (std::optional<std::string> bytes = AnsiFromUtf8(text)) return std::move(*bytes);
      break;
    case SettingsEncoding::kUtf8Bom:
      break;
    case SettingsEncoding::kUtf16Le:
    case SettingsEncoding::kUtf16Be: {
      // Checked up front because DecodeUtf8 gives 0 for a bad sequence, and the loop below would
      // then never advance.
      if (!ValidUtf8(text)) break;
      const bool big = encoding == SettingsEncoding::kUtf16Be;
      std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
      auto put = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big ? hi : lo;
        out += big ? lo : hi;
      };
      for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        i += DecodeUtf8(text, i, cp);
        if (cp >= 0x10000) {
          put(0xD800 + ((cp - 0x10000) >> 10));
          put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
          put(cp);
        }
      }
      return out;
    }
  }
  return std::string(kUtf8Bom) + std::string(text);
}

}  // namespace korrimo
