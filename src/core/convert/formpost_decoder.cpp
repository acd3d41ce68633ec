#include "convert/formpost_decoder.h"

#include "platform/errors.h"
#include "platform/files.h"

namespace korrimo {
namespace {

int DigitValue(char c) {
  int code = static_cast<unsigned char>(c);
  if (code >= 'a' && code <= 'f') return code - 'a' + 10;
  return code > 60 ? code - 55 : code - 48;
}

}  // namespace

std::int16_t HexPairValue(char high, char low) {
  return static_cast<std::int16_t>(16 * DigitValue(high) + DigitValue(low));
}

int DecodeFormpost(std::string_view in, std::string& out) {
  // "&" and "=" grow by one byte, "%" escapes shrink by two: the input's
  // size is a good first guess, and one pass appends in place.
  out.reserve(out.size() + in.size());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    // Copy a run of ordinary bytes at once.
    std::size_t run = i;
    while (run < n && in[run] != '+' && in[run] != '%' && in[run] != '&' && in[run] != '=') ++run;
    if (run > i) {
      out.append(in.data() + i, run - i);
      i = run;
      if (i == n) break;
    }
    switch (in[i]) {
      case '+':
        out += ' ';
        ++i;
        break;
      case '%': {
        if (n - i < 3) return err::kInvalidArgument;  // the file ends within the escape
        int value = HexPairValue(in[i + 1], in[i + 2]);
        if (value < 0 || value > 255) return err::kInvalidArgument;
        out += static_cast<char>(static_cast<unsigned char>(value));
        i += 3;
        break;
      }
      case '&':
        out += "\r\n";
        ++i;
        break;
      default:  // '='
        out += ": ";
        ++i;
        break;
    }
  }
  return 0;
}

bool DecodeFormpostFile(PostModule& pm, Prompter& ui, const std::string& name) {
  int code = 0;
  try {
    code = DecodeFormpost(fs::ReadFile(name), pm.DecodedText);
  } catch (const RuntimeError& e) {
    code = e.code();
  }
  if (code == 0) return true;
  ui.MsgBox("drill@fuct: " + std::to_string(code), msg::kOk, {});
  return false;
}

}  // namespace korrimo
