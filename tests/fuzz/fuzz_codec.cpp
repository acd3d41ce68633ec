// Fuzzes the text codec: every byte sequence comes back unchanged with the
// code pages its lines were shown in, the shown text holds no character that
// the text area would not keep, and its length is the one the editor's limit
// counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/platform/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  korrimo::LineCodecs codecs;
  std::u16string shown = korrimo::DecodeForDisplay(bytes, &codecs);
  for (char16_t c : shown)
    if (c == u'\r' || c == 0 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1) std::abort();
  if (korrimo::EncodeFromDisplay(shown, &codecs) != bytes) std::abort();
  if (korrimo::DisplayLength(bytes) != shown.size()) std::abort();
  // Any UTF-16 text encodes without failing.
  std::u16string units(reinterpret_cast<const char16_t*>(data), size / 2);
  (void)korrimo::EncodeFromDisplay(units);
  (void)korrimo::EncodeFromDisplay(units, &codecs);
  return 0;
}
