#include "core/platform/wide_text.h"

#include "core/platform/errors.h"
#include "core/platform/utf8.h"

namespace korrimo {

// wchar_t is 16 bits on Windows; elsewhere these serve the tests, which hold
// UTF-16 units in it all the same.
std::wstring WideFromUtf8(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // Surrogates are taken (see the header); overlong forms and values
    // beyond Unicode are refused.
    char32_t cp = 0;
    const std::size_t len = DecodeUtf8(s, i, cp, true);
    if (len == 0) throw RuntimeError(err::kBadFileName, "not UTF-8");
    AppendUtf16(out, cp);
    i += len;
  }
  return out;
}

std::string Utf8FromWide(std::wstring_view w) {
  std::string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t cp = static_cast<char32_t>(w[i]) & 0xFFFFu;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size()) {
      const char32_t lo = static_cast<char32_t>(w[i + 1]) & 0xFFFFu;
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace korrimo
