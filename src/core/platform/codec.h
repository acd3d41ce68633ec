// The text codec between the bytes of files and the text the text area shows.
//
// Files are bytes.  The text area shows them decoded as UTF-8.  Every byte that
// is not part of valid UTF-8, and every byte that the text area could not hold
// as it is (a carriage return, which the text area would turn into a line
// break, or a character that it treats as a paragraph or frame mark), is shown
// as one character of the private-use range U+F700..U+F7FF, whose low byte is
// the byte itself.  Encoding turns those characters back into their bytes, so
// that a text loaded and saved unedited is written back byte for byte.  A
// valid UTF-8 sequence for a character of that private range is itself shown
// byte by byte, so that the mapping stays one to one.
#pragma once

#include <string>
#include <string_view>

namespace korrimo {

inline constexpr char16_t kByteEscapeBase = 0xF700;

std::u16string DecodeForDisplay(std::string_view bytes);
std::string EncodeFromDisplay(std::u16string_view text);

// The number of characters the text area holds for these bytes (UTF-16 units;
// a carriage return and line feed count as two).  The editor's limits are
// counted this way.
std::size_t DisplayLength(std::string_view bytes);

}  // namespace korrimo
