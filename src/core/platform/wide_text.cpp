#include "core/platform/wide_text.h"

#include "core/platform/errors.h"
#include "core/platform/utf8.h"

#ifdef _WIN32
#include <windows.h>
#endif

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

#ifdef _WIN32

std::optional<std::string> Utf8FromAnsi(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  const int n = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return Utf8FromWide(wide);
}

std::optional<std::string> AnsiFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return std::string();
  std::wstring wide;
  try {
    wide = WideFromUtf8(utf8);
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
  // Without a best fit: a character the code page lacks is no fit at all,
  // rather than a look-alike that names another folder.
  BOOL lossy = FALSE;
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr,
                                      0, nullptr, &lossy);
  if (n <= 0 || lossy) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        &lossy);
  return out;
}

#else

std::optional<std::string> Utf8FromAnsi(std::string_view) { return std::nullopt; }
std::optional<std::string> AnsiFromUtf8(std::string_view) { return std::nullopt; }

#endif

}  // namespace korrimo
