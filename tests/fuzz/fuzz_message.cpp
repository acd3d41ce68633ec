// Fuzzes the collector's reading of mail: any bytes as a message must parse
// without a crash, and the test of a body for one URL-encoded form must agree
// with a plain state machine written apart from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "collect/formposts.h"

namespace {

bool Hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool Plain(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*' || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '+';
}

// States: 0 at the start of a name, 1 in a name, 2 in a value, 3 and 4 after
// "%" (one and two digits to come); ret tells where an escape returns to.
bool ReferenceForm(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  int state = 0, ret = 0;
  for (char c : s) {
    if (state == 3 || state == 4) {
      if (!Hex(c)) return false;
      state = state == 3 ? 4 : ret;
      continue;
    }
    if (c == '%') {
      ret = state == 2 ? 2 : 1;
      state = 3;
    } else if (c == '=') {
      if (state != 1) return false;
      state = 2;
    } else if (c == '&') {
      if (state != 2) return false;
      state = 0;
    } else if (Plain(c)) {
      if (state == 0) state = 1;
    } else {
      return false;
    }
  }
  return state == 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const korrimo::collect::MessageFormposts found = korrimo::collect::FindFormposts(in);
  if (!found.parsed && !found.formposts.empty()) std::abort();
  if (korrimo::collect::IsUrlEncodedForm(in) != ReferenceForm(in)) std::abort();
  return 0;
}
