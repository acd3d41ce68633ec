// The formpost decoder: one URL-encoded form submission to readable text,
// one line per form field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/app/post_module.h"
#include "core/platform/file_stamp.h"
#include "core/ui/prompter.h"

namespace korrimo {

// The value of the two characters after a "%": each digit is its code less
// 55 when the code is above 60 ("<"), else less 48, and the result is 16 times
// the high digit plus the low one.  The lowercase letters "a" to "f" count as
// the digits 10 to 15, as browsers send both cases.  Any other character
// follows the rule as it stands, so that "G" gives 16 and "z" 67.
std::int16_t HexPairValue(char high, char low);

// Decodes bytes and appends the result to out: "+" a blank, "%" and two
// digits the byte of that value, "&" carriage return and line feed, "=" ": ",
// every other byte itself.  A byte that an escape produced is never looked at
// again.  Returns 0 on success, or the error code 5 when an escape's value
// lies outside 0 to 255 or the input ends within an escape; out then holds
// everything decoded before the escape.
int DecodeFormpost(std::string_view in, std::string& out);

// Reads the named file and appends its decoded text to pm.DecodedText.  A
// failure (the file cannot be read, a bad escape) shows "drill@fuct: " and the
// code; what was decoded before it stays.  Returns false after a failure.
// With a stamp, also gives the file's facts as they were when it was read;
// with a buffer, reads the file into it (a caller converting many files keeps
// one).
bool DecodeFormpostFile(PostModule& pm, Prompter& ui, const std::string& name, fs::FileStamp* stamp = nullptr,
                        std::string* buffer = nullptr);
// The same for bytes that read puts into buffer (a failure to read thrown as
// RuntimeError), as from a file the caller opened itself.
bool DecodeFormpostFile(PostModule& pm, Prompter& ui, const std::function<void(std::string&)>& read,
                        std::string& buffer);

}  // namespace korrimo
