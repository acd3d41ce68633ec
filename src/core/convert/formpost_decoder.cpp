#include "core/convert/formpost_decoder.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/platform/errors.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_stamp.h"

namespace korrimo {
namespace {

bool Special(char c) { return c == '+' || c == '%' || c == '&' || c == '='; }

#if defined(__SSE2__)
// One bit for each of the 64 bytes at p that the decoder gives a meaning of
// its own.
std::uint64_t SpecialMask64(const char* p) {
  const __m128i plus = _mm_set1_epi8('+'), percent = _mm_set1_epi8('%');
  const __m128i amp = _mm_set1_epi8('&'), equals = _mm_set1_epi8('=');
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, plus), _mm_cmpeq_epi8(v, percent)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, equals)));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * k);
  }
  return mask;
}

// Copies len (at most 64) bytes, storing in steps of sixteen: up to fifteen
// bytes past the end are written too, which the output buffer has room for.
void CopyOrdinary(char* o, const char* p, std::size_t len) {
  for (std::size_t k = 0; k < len; k += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)));
}
#endif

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

// What "+", "&" and "=" become.
struct Replacement {
  char bytes[2] = {0, 0};
  std::uint8_t length = 0;
};
struct ReplacementTable {
  Replacement r[256];
  constexpr ReplacementTable() : r() {
    r[static_cast<unsigned char>('+')] = {{' ', 0}, 1};
    r[static_cast<unsigned char>('&')] = {{'\r', '\n'}, 2};
    r[static_cast<unsigned char>('=')] = {{':', ' '}, 2};
  }
};
constexpr ReplacementTable kReplacementTable;
constexpr const Replacement* kReplacements = kReplacementTable.r;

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
  // A block of input gives at most two bytes a byte, an escape that starts at
  // the block's end may take two bytes past it, and the copies of ordinary
  // bytes store up to sixteen bytes ahead of what they keep.
  char buf[2 * kBlock + 48];
  std::size_t i = 0;  // the first input byte not yet decoded
  int result = 0;

  // Decodes the special byte at p[i]; false on a bad escape.
  auto special = [&](char*& o) {
    if (p[i] != '%') {
      // "+", "&" and "=": two bytes stored, one or two kept, no branch.
      const Replacement& r = kReplacements[static_cast<unsigned char>(p[i])];
      o[0] = r.bytes[0];
      o[1] = r.bytes[1];
      o += r.length;
      ++i;
      return true;
    }
    if (n - i < 3) return false;  // the file ends within the escape
    const int value = 16 * DigitValue(p[i + 1]) + DigitValue(p[i + 2]);
    if (value < 0 || value > 255) return false;
    *o++ = static_cast<char>(static_cast<unsigned char>(value));
    i += 3;
    return true;
  };

  while (i < n && result == 0) {
    const std::size_t blockEnd = std::min(n, i + kBlock);
    char* o = buf;
#if defined(__SSE2__)
    // Sixty-four bytes at a time: one mask of their special bytes, then the
    // specials one after the other from the mask, the ordinary bytes between
    // them copied sixteen at a time.
    for (std::size_t w = i; w + 64 <= blockEnd && w + 64 + 15 <= n && result == 0; w += 64) {
      std::uint64_t mask = SpecialMask64(p + w);
      if (i > w) mask &= ~((std::uint64_t{1} << (i - w)) - 1);  // bytes an escape already took
      while (mask != 0) {
        const std::size_t pos = w + static_cast<std::size_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
        if (pos < i) continue;  // a digit of an escape
        CopyOrdinary(o, p + i, pos - i);
        o += pos - i;
        i = pos;
        if (!special(o)) {
          result = err::kInvalidArgument;
          break;
        }
      }
      if (result == 0 && i < w + 64) {
        CopyOrdinary(o, p + i, w + 64 - i);
        o += w + 64 - i;
        i = w + 64;
      }
    }
#endif
    while (i < blockEnd && result == 0) {
      if (!Special(p[i])) {
        *o++ = p[i++];
      } else if (!special(o)) {
        result = err::kInvalidArgument;
      }
    }
    out.append(buf, static_cast<std::size_t>(o - buf));
  }
  return result;
}

bool DecodeFormpostFile(PostModule& pm, Prompter& ui, const std::function<void(std::string&)>& read,
                        std::string& buffer) {
  int code = 0;
  std::string detail;
  constexpr const char* kKept =
      "The record holds what was decoded before; the file stays in the auto-path for the next run.";
  try {
    read(buffer);
    code = DecodeFormpost(buffer, pm.DecodedText);
    if (code != 0)
      detail = DetailText("", "The file holds a % escape that is no character code (two hexadecimal digits).", kKept);
  } catch (const RuntimeError& e) {
    code = e.code();
    detail = DetailText(e, kKept);
  }
  if (code == 0) return true;
  ui.MsgBox("drill@fuct: " + std::to_string(code), msg::kOk, {}, detail);
  return false;
}

bool DecodeFormpostFile(PostModule& pm, Prompter& ui, const std::string& name, fs::FileStamp* stamp,
                        std::string* buffer) {
  std::string own;
  return DecodeFormpostFile(
      pm, ui, [&](std::string& bytes) { fs::ReadFileInto(name, bytes, stamp); }, buffer ? *buffer : own);
}

}  // namespace korrimo
