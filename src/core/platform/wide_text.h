// UTF-8 inside the program, UTF-16 at the Windows API.  The conversion is
// lossless both ways for every name the system can hold: a lone surrogate
// of a Windows name (not valid UTF-16, but a valid name) is carried as its
// three-byte generalized UTF-8 form, so that such a file can be read and
// deleted by the name its listing gave.  Bytes that are not UTF-8 have no
// UTF-16 name; converting them fails with "bad file name" (52).
#pragma once

#include <string>
#include <string_view>

namespace korrimo {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace korrimo
