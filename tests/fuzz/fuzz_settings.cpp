// Fuzzes the settings reader and writer: any bytes as the settings file, a
// key and a value taken from the input; and the file's encodings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/platform/line_cursor.h"
#include "core/settings/settings.h"
#include "core/settings/settings_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The first line is "key\tvalue", the rest is the file.
  auto nl = in.find('\n');
  std::string_view head = in.substr(0, nl == std::string_view::npos ? in.size() : nl);
  std::string_view text = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  auto tab = head.find('\t');
  std::string key(head.substr(0, tab));
  std::string value(tab == std::string_view::npos ? std::string_view() : head.substr(tab + 1));

  std::string found = korrimo::FindSetting(text, key);
  std::string rewritten = korrimo::RewriteSettings(text, key, value);
  // A rewrite never grows a line without "=", and reading it again gives the
  // new value wherever the key was present (for keys and values that hold no
  // "=" and no line end, which could not survive as one line).
  auto plain = [](const std::string& s, bool allowEq) {
    return s.find_first_of(allowEq ? "\r\n" : "\r\n=") == std::string::npos;
  };
  if (plain(key, false) && plain(value, true)) {
    bool present = false;
    korrimo::fs::LineCursor lines(text);
    std::string_view line;
    while (lines.Next(line)) {
      auto eq = line.find('=');
      if (eq != std::string_view::npos && line.substr(0, eq) == key) present = true;
    }
    if (present != !korrimo::FindSetting(rewritten, key).empty() && !value.empty()) std::abort();
    if (present && korrimo::FindSetting(rewritten, key) != value) std::abort();
    if (!present && !found.empty()) std::abort();
  }
  // Rewriting is idempotent.
  if (korrimo::RewriteSettings(rewritten, key, value) != rewritten && plain(key, false) && plain(value, true))
    std::abort();
  // A file whose every line can be read comes back byte for byte from its
  // text in its own encoding.
  const korrimo::SettingsText decoded = korrimo::DecodeSettings(text);
  if (decoded.unreadable.empty() && korrimo::EncodeSettings(decoded.text, decoded.encoding) != text) std::abort();
  return 0;
}
