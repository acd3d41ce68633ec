// The settings file's bytes as its text, in every form Notepad saves it:
// UTF-8 with or without a byte order mark, UTF-16 little- or big-endian
// with one, and on Windows the system's ANSI code page (where the bytes are
// not UTF-8).  On a POSIX system, where a path is bytes, bytes that are not
// UTF-8 stay the bytes they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korrimo {

enum class SettingsEncoding { kPlain, kAnsi, kUtf8Bom, kUtf16Le, kUtf16Be };

struct SettingsText {
  // UTF-8 (or, on a POSIX system, the bytes as they are).
  std::string text;
  SettingsEncoding encoding = SettingsEncoding::kPlain;
  // The lines, counted from 1, that are no text in the file's encoding (a
  // lone half of a UTF-16 pair, an odd last byte, bytes the code page
  // leaves undefined); each bad unit stands as U+FFFD in text.
  std::vector<std::size_t> unreadable;
};

SettingsText DecodeSettings(std::string_view bytes);

// The text in the encoding the file had, where the text fits it; else UTF-8
// with a byte order mark.
std::string EncodeSettings(std::string_view text, SettingsEncoding encoding);

}  // namespace korrimo
