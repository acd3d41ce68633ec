// The text codec between the bytes of files and the text the text area shows.
//
// Files are bytes, and each line (the bytes up to a line feed) is shown on
// its own terms: a line that is valid UTF-8 is shown as UTF-8, any other line
// as Windows-1252, one character a byte (the five bytes that code page leaves
// undefined as the C1 controls of the same value).  Mail from a browser that
// sent its form in ISO-8859-1 thus reads right beside mail that came in
// UTF-8.
//
// Every byte that the text area could not hold as it is (NUL, a carriage
// return, which the text area would turn into a line break, or a character
// that it treats as a paragraph or frame mark) is shown as one character of
// the private-use range U+F700..U+F7FF, whose low byte is the byte itself.  A
// valid UTF-8 sequence for a character of that private range is itself shown
// byte by byte, so that the mapping stays one to one.
//
// Decoding reports the code page of every line; encoding with those code
// pages gives the bytes back, so that a text loaded and saved unedited is
// written back byte for byte.  An edited line is written in the code page it
// was shown in when all its characters fit that code page, else in UTF-8;
// lines without a code page (new lines) are written in UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korrimo {

inline constexpr char16_t kByteEscapeBase = 0xF700;

enum class LineCodec : unsigned char { kUtf8, kWindows1252 };
using LineCodecs = std::vector<LineCodec>;

// The code page a line (without its line feed) is shown in.
LineCodec CodecOf(std::string_view line);

// Decodes bytes line by line; with codecs, the code page of every line goes
// there (one entry a line, the empty line after a last line feed included).
std::u16string DecodeForDisplay(std::string_view bytes, LineCodecs* codecs = nullptr);
// Encodes text whose lines end with a line feed or a paragraph separator
// (both become a line feed); line i is written in codecs[i] when its
// characters fit that code page, otherwise, and without codecs, in UTF-8.
std::string EncodeFromDisplay(std::u16string_view text, const LineCodecs* codecs = nullptr);

// The line (without its line feed) as UTF-8 text: a valid UTF-8 line as it
// is, any other line read as Windows-1252, one character a byte, as the text
// area shows it (control bytes stay themselves).
std::string LineAsUtf8(std::string_view line);

// Whether a character can be written in Windows-1252 (a byte escape always
// can).
bool FitsWindows1252(char16_t c);

// The number of characters the text area holds for these bytes (UTF-16 units;
// a carriage return and line feed count as two).  The editor's limits are
// counted this way.
std::size_t DisplayLength(std::string_view bytes);

}  // namespace korrimo
