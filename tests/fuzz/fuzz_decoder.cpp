// Fuzzes the formpost decoder against a plain byte-by-byte decoding written
// from the rules: the same bytes and the same result for every input, the
// result 0 or 5, what was there before kept, never more than two bytes out
// for one byte in, and a failure only where an escape begins.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/convert/formpost_decoder.h"

namespace {

int Digit(unsigned char c) {
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c > 60 ? c - 55 : c - 48;
}

// Returns 0, or 5 with stop set to the "%" at which decoding stopped.
int PlainDecode(std::string_view in, std::string& out, std::size_t& stop) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '&') {
      out += "\r\n";
    } else if (c == '=') {
      out += ": ";
    } else if (c == '%') {
      if (in.size() - i < 3) {
        stop = i;
        return 5;
      }
      const int value = 16 * Digit(static_cast<unsigned char>(in[i + 1])) + Digit(static_cast<unsigned char>(in[i + 2]));
      if (value < 0 || value > 255) {
        stop = i;
        return 5;
      }
      out += static_cast<char>(static_cast<unsigned char>(value));
      i += 2;  // the escape's bytes are never looked at again
    } else {
      out += c;
    }
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string before = "earlier\r\n";
  std::string out = before;
  const int r = korrimo::DecodeFormpost(in, out);
  if (r != 0 && r != 5) std::abort();
  if (out.compare(0, before.size(), before) != 0) std::abort();
  if (out.size() - before.size() > 2 * in.size()) std::abort();

  std::string plain = before;
  std::size_t stop = in.size();
  const int expected = PlainDecode(in, plain, stop);
  if (r != expected || out != plain) std::abort();
  if (r == 5 && in[stop] != '%') std::abort();
  return 0;
}
