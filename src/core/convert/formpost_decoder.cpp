#include "convert/formpost_decoder.h"

#include <algorithm>
#include <cstring>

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

// The value of each character as a hexadecimal digit: a code above 60
// ("<") less 55, else less 48; the lowercase letters "a" to "f" are 10 to 15.
struct DigitTable {
  std::int16_t value[256];
  constexpr DigitTable() : value() {
    for (int c = 0; c < 256; ++c) value[c] = static_cast<std::int16_t>(c > 60 ? c - 55 : c - 48);
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<std::int16_t>(c - 'a' + 10);
  }
};
constexpr DigitTable kDigits;

int DigitValue(char c) { return kDigits.value[static_cast<unsigned char>(c)]; }

// The input is decoded in blocks into a small buffer and appended from there:
// no byte is written twice and the output never holds more than it needs.
constexpr std::size_t kBlock = 16384;

}  // namespace

std::int16_t HexPairValue(char high, char low) {
  return static_cast<std::int16_t>(16 * DigitValue(high) + DigitValue(low));
}

int DecodeFormpost(std::string_view in, std::string& out) {
  // "&" and "=" grow by one byte, "%" escapes shrink by two: the input's
  // size is a good first guess for the room needed.
  out.reserve(out.size() + in.size());
  const char* p = in.data();
  const std::size_t n = in.size();
  // A block of input gives at most two bytes a byte, and an escape that
  // starts at the block's end may take two bytes past it.
  char buf[2 * kBlock + 4];
  std::size_t i = 0;
  int result = 0;
  while (i < n && result == 0) {
    const std::size_t blockEnd = std::min(n, i + kBlock);
    char* o = buf;
    while (i < blockEnd) {
      // Copy a run of ordinary bytes at once.
      const std::size_t run = NextSpecial(p, i, blockEnd);
      std::memcpy(o, p + i, run - i);
      o += run - i;
      i = run;
      if (i == blockEnd) break;
      switch (p[i]) {
        case '+':
          *o++ = ' ';
          ++i;
          break;
        case '%': {
          if (n - i < 3) {  // the file ends within the escape
            result = err::kInvalidArgument;
            break;
          }
          const int value = 16 * DigitValue(p[i + 1]) + DigitValue(p[i + 2]);
          if (value < 0 || value > 255) {
            result = err::kInvalidArgument;
            break;
          }
          *o++ = static_cast<char>(static_cast<unsigned char>(value));
          i += 3;
          break;
        }
        case '&':
          *o++ = '\r';
          *o++ = '\n';
          ++i;
          break;
        default:  // '='
          *o++ = ':';
          *o++ = ' ';
          ++i;
          break;
      }
      if (result != 0) break;
    }
    out.append(buf, static_cast<std::size_t>(o - buf));
  }
  return result;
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
