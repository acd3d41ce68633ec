#include "platform/codec.h"

namespace korrimo {
namespace {

// Characters that the text area does not keep as they are.
bool NeedsEscape(char32_t cp) {
  return cp == 0 || cp == U'\r' || cp == 0x2029 || cp == 0xFDD0 || cp == 0xFDD1 ||
         (cp >= kByteEscapeBase && cp <= kByteEscapeBase + 0xFF);
}

// Length of the valid UTF-8 sequence at s[i], 0 when there is none; the
// code point goes to cp.  Overlong forms, surrogates and values above
// U+10FFFF are not valid.
std::size_t Utf8Sequence(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  std::size_t n;
  char32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::u16string DecodeForDisplay(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    std::size_t n = Utf8Sequence(bytes, i, cp);
    if (n == 0 || NeedsEscape(cp)) {
      // Show each byte of an invalid or unsafe sequence on its own.
      std::size_t len = n == 0 ? 1 : n;
      for (std::size_t k = 0; k < len; ++k)
        out.push_back(static_cast<char16_t>(kByteEscapeBase + static_cast<unsigned char>(bytes[i + k])));
      i += len;
    } else {
      AppendUtf16(out, cp);
      i += n;
    }
  }
  return out;
}

std::size_t DisplayLength(std::string_view bytes) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {  // the common case: one byte, one unit
      ++units;
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t n = Utf8Sequence(bytes, i, cp);
    if (n == 0 || NeedsEscape(cp)) {
      std::size_t len = n == 0 ? 1 : n;
      units += len;
      i += len;
    } else {
      units += cp >= 0x10000 ? 2 : 1;
      i += n;
    }
  }
  return units;
}

std::string EncodeFromDisplay(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= kByteEscapeBase && c <= kByteEscapeBase + 0xFF) {
      out.push_back(static_cast<char>(c - kByteEscapeBase));
    } else if (c == 0x2029) {
      out.push_back('\n');  // a paragraph break of the text area is a line break
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);  // a lone surrogate has no UTF-8 form
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

}  // namespace korrimo
