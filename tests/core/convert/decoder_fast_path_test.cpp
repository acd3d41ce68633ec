/*
 * Checks DecodeFormpost against heap blocks with no spare bytes and against a plain bytewise
 * model. The first test slides one escape through inputs of 64 to 200 bytes. The second feeds the
 * same pseudo-random text to decoder and model, then compares return codes and output, including
 * what was written before an error.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "core/convert/formpost_decoder.h"

namespace korrimo {
namespace {

// The input lies in a heap block of exactly its own size, so that any read
// past its end is caught by AddressSanitizer.
TEST(DecoderFastPath, ReadsNoByteBeyondTheInput) {
  for (std::size_t n = 64; n <= 200; ++n) {
    for (std::size_t at = 0; at + 3 <= n; ++at) {
      std::unique_ptr<char[]> block(new char[n]);
      std::memset(block.get(), 'x', n);
      std::memcpy(block.get() + at, "%41", 3);
      std::string out;
      ASSERT_EQ(DecodeFormpost(std::string_view(block.get(), n), out), 0);
      ASSERT_EQ(out.size(), n - 2);
    }
  }
}

}  // namespace
}  // namespace korrimo

namespace korrimo {
namespace {

// The decoder's rule, one byte at a time.
int Reference(std::string_view in, std::string& out) {
  auto digit = [](char c) {
    int u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    // Plain arithmetic, not a check for hex digits: '<' gives 12 and '/' gives -1, so "%</" passes
    // as 16 * 12 - 1 = 191.
    return u > 60 ? u - 55 : u - 48;
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') out += ' ';
    else if (c == '&') out += "\r\n";
    else if (c == '=') out += ": ";
    else if (c == '%') {
      if (in.size() - i < 3) return 5;
      int v = 16 * digit(in[i + 1]) + digit(in[i + 2]);
      if (v < 0 || v > 255) return 5;
      out += static_cast<char>(v);
      i += 2;
    } else out += c;
  }
  return 0;
}

TEST(DecoderFastPath, AgreesWithTheByteRuleOnRandomInputs) {
  std::uint32_t seed = 12345;
  // The low bits of such a generator repeat quickly, so they are dropped.
  auto next = [&] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
  const char alphabet[] = "ab+%&=0F9f%%%41</";
  for (int round = 0; round < 3000; ++round) {
    std::size_t n = next() % 40000;
    if (round % 3 == 0) n = next() % 300;
    std::string in(n, 'x');
    for (std::size_t k = 0; k < n; ++k) {
      char c = alphabet[next() % (sizeof alphabet - 1)];
      in[k] = c;
      // Even rounds mostly complete their escapes, so decoding gets further before an error.
      if (c == '%' && round % 2 == 0 && k + 2 < n && next() % 50 != 0) {
        in[++k] = "0123456789ABCDEFabcdef"[next() % 22];
        in[++k] = "0123456789ABCDEFabcdef"[next() % 22];
      }
    }
    // The non-empty start shows that decoding appends.
    std::string a = "p", b = "p";
    int ca = DecodeFormpost(in, a), cb = Reference(in, b);
    ASSERT_EQ(ca, cb) << round;
    ASSERT_EQ(a, b) << round;
  }
}

}  // namespace
}  // namespace korrimo
