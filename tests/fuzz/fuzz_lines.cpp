// Fuzzes the line reader: the lines and their line ends, joined again, give
// back the text exactly, and no line holds a line-end byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/platform/line_cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  korrimo::fs::LineCursor lines(text);
  std::string joined;
  std::string_view line;
  while (lines.Next(line)) {
    if (line.find_first_of("\r\n") != std::string_view::npos) std::abort();
    joined.append(line).append(lines.LastLineEnd());
  }
  if (joined != text || !lines.AtEnd()) std::abort();
  return 0;
}
