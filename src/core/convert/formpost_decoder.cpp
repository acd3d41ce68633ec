#include "convert/formpost_decoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/errors.h"
#include "platform/files.h"

namespace korrimo {
namespace {

bool Special(char c) { return c == '+' || c == '%' || c == '&' || c == '='; }

// The position of the first byte from i on that the decoder gives a meaning
// of its own, or n.  Sixteen bytes at a time where the processor can.
std::size_t NextSpecial(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i plus = _mm_set1_epi8('+'), percent = _mm_set1_epi8('%');
  const __m128i amp = _mm_set1_epi8('&'), equals = _mm_set1_epi8('=');
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, plus), _mm_cmpeq_epi8(v, percent)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, equals)));
    if (int mask = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  while (i < n && !Special(p[i])) ++i;
  return i;
}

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
    std::size_t run = NextSpecial(in.data(), i, n);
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

bool DecodeFormpostFile(PostModule& pm, Prompter& ui, const std::string& name, fs::FileStamp* stamp) {
  int code = 0;
  try {
    code = DecodeFormpost(fs::ReadFile(name, stamp), pm.DecodedText);
  } catch (const RuntimeError& e) {
    code = e.code();
  }
  if (code == 0) return true;
  ui.MsgBox("drill@fuct: " + std::to_string(code), msg::kOk, {});
  return false;
}

}  // namespace korrimo
