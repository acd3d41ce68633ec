#include "core/platform/codec.h"

#include <algorithm>

#include "core/platform/utf8.h"

namespace korrimo {
namespace {

// Characters that the text area does not keep as they are.
bool NeedsEscape(char32_t cp) {
  return cp == 0 || cp == U'\r' || cp == 0x2029 || cp == 0xFDD0 || cp == 0xFDD1 ||
         (cp >= kByteEscapeBase && cp <= kByteEscapeBase + 0xFF);
}

// Windows-1252 at 0x80..0x9F; the five undefined bytes are the C1 controls.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t Cp1252Char(unsigned char b) {
  if (b == 0 || b == '\r') return static_cast<char16_t>(kByteEscapeBase + b);
  if (b >= 0x80 && b < 0xA0) return kCp1252High[b - 0x80];
  return b;
}

// The Windows-1252 byte of a character; false when it has none.
bool Cp1252Byte(char16_t c, unsigned char& b) {
  if (c >= kByteEscapeBase && c <= kByteEscapeBase + 0xFF) {
    b = static_cast<unsigned char>(c - kByteEscapeBase);
    return true;
  }
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    b = static_cast<unsigned char>(c);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == c) {
      b = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

bool IsLineBreak(char16_t c) { return c == u'\n' || c == 0x2029; }

// Whether every sequence of the line is valid UTF-8.
bool IsValidUtf8(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (static_cast<unsigned char>(line[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp = 0;
    std::size_t n = DecodeUtf8(line, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void DecodeUtf8Line(std::string_view bytes, std::u16string& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp = 0;
    std::size_t n = DecodeUtf8(bytes, i, cp);
    if (NeedsEscape(cp)) {
      // A character the text area cannot hold is shown byte by byte.
      for (std::size_t k = 0; k < n; ++k)
        out.push_back(static_cast<char16_t>(kByteEscapeBase + static_cast<unsigned char>(bytes[i + k])));
    } else {
      AppendUtf16(out, cp);
    }
    i += n;
  }
}

void EncodeUtf8Line(std::u16string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= kByteEscapeBase && c <= kByteEscapeBase + 0xFF) {
      out.push_back(static_cast<char>(c - kByteEscapeBase));
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);  // a lone surrogate has no UTF-8 form
    } else {
      AppendUtf8(out, c);
    }
  }
}

// Writes the line in Windows-1252; false, with nothing written, when a
// character does not fit.
bool EncodeCp1252Line(std::u16string_view text, std::string& out) {
  const std::size_t start = out.size();
  for (char16_t c : text) {
    unsigned char b;
    if (!Cp1252Byte(c, b)) {
      out.resize(start);
      return false;
    }
    out.push_back(static_cast<char>(b));
  }
  return true;
}

}  // namespace

LineCodec CodecOf(std::string_view line) {
  return IsValidUtf8(line) ? LineCodec::kUtf8 : LineCodec::kWindows1252;
}

std::string LineAsUtf8(std::string_view line) {
  if (IsValidUtf8(line)) return std::string(line);
  std::string out;
  out.reserve(line.size() + line.size() / 2);
  for (char b : line) AppendUtf8(out, Cp1252Char(static_cast<unsigned char>(b)));
  return out;
}

bool FitsWindows1252(char16_t c) {
  unsigned char b;
  return Cp1252Byte(c, b);
}

std::u16string DecodeForDisplay(std::string_view bytes, LineCodecs* codecs) {
  std::u16string out;
  out.reserve(bytes.size());
  if (codecs) codecs->clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    const std::string_view line = bytes.substr(start, end - start);
    const LineCodec codec = CodecOf(line);
    if (codecs) codecs->push_back(codec);
    if (codec == LineCodec::kUtf8) {
      DecodeUtf8Line(line, out);
    } else {
      for (char b : line) out.push_back(Cp1252Char(static_cast<unsigned char>(b)));
    }
    if (end == bytes.size()) break;
    out.push_back(u'\n');
    start = end + 1;
  }
  return out;
}

std::size_t DisplayLength(std::string_view bytes) {
  std::size_t units = 0;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const bool lineFeed = end != std::string_view::npos;
    if (!lineFeed) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    // A Windows-1252 line is one character a byte; so is a UTF-8 line but
    // for its sequences of more than one byte.
    std::size_t lineUnits = 0;
    std::size_t i = 0;
    bool valid = true;
    while (i < line.size()) {
      if (static_cast<unsigned char>(line[i]) < 0x80) {  // the common case: one byte, one unit
        ++lineUnits;
        ++i;
        continue;
      }
      char32_t cp = 0;
      std::size_t n = DecodeUtf8(line, i, cp);
      if (n == 0) {
        valid = false;
        break;
      }
      lineUnits += NeedsEscape(cp) ? n : cp >= 0x10000 ? 2 : 1;
      i += n;
    }
    units += (valid ? lineUnits : line.size()) + (lineFeed ? 1 : 0);
    start = end + 1;
  }
  return units;
}

std::string EncodeFromDisplay(std::u16string_view text, const LineCodecs* codecs) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t lineIndex = 0;; ++lineIndex) {
    std::size_t end = start;
    while (end < text.size() && !IsLineBreak(text[end])) ++end;
    const std::u16string_view line = text.substr(start, end - start);
    const bool cp1252 = codecs && lineIndex < codecs->size() && (*codecs)[lineIndex] == LineCodec::kWindows1252;
    if (!cp1252 || !EncodeCp1252Line(line, out)) EncodeUtf8Line(line, out);
    if (end == text.size()) break;
    out.push_back('\n');  // a paragraph break of the text area is a line break
    start = end + 1;
  }
  return out;
}

}  // namespace korrimo
