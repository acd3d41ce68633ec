// UTF-8 and UTF-16 one code point at a time: the one decoder and encoder
// behind the text codec (the bytes of documents) and the wide-character names
// of the Windows API.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korrimo {

// The length of the UTF-8 sequence at s[i] (i < s.size()), its code point in
// cp; 0 when no valid sequence starts there.  Overlong forms and values above
// U+10FFFF are never valid; the surrogates U+D800..U+DFFF only with
// surrogates true (the generalized UTF-8 that carries a lone surrogate of a
// Windows name).
inline std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp, bool surrogates = false) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  std::size_t n;
  char32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1Fu, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0Fu, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (!surrogates && cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Appends the UTF-8 form of cp (a lone surrogate gets its three-byte form).
inline void AppendUtf8(std::string& out, char32_t cp) {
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

// Appends the UTF-16 form of cp: one unit, or a surrogate pair above U+FFFF.
// Unit is char16_t, or wchar_t holding UTF-16 units.
template <typename Unit>
void AppendUtf16(std::basic_string<Unit>& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<Unit>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<Unit>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<Unit>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace korrimo
