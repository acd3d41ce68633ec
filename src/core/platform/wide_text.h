// UTF-8 inside the program, UTF-16 at the Windows API.  The conversion is
// lossless both ways for every name the system can hold: a lone surrogate
// of a Windows name (not valid UTF-16, but a valid name) is carried as its
// three-byte generalized UTF-8 form, so that such a file can be read and
// deleted by the name its listing gave.  Bytes that are not UTF-8 have no
// UTF-16 name; converting them fails with "bad file name" (52).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korrimo {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

// Text in the system's ANSI code page (Windows) as UTF-8, and back; nothing
// where a byte or a character has no counterpart, and always nothing where
// the system has no such code page (a POSIX system, whose names are bytes).
std::optional<std::string> Utf8FromAnsi(std::string_view bytes);
std::optional<std::string> AnsiFromUtf8(std::string_view utf8);

}  // namespace korrimo
