#include "platform/display.h"

#include <cstdlib>
#include <string_view>

namespace korrimo {

bool DisplayAvailable() {
#ifdef _WIN32
  return true;
#else
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string_view p = platform ? platform : "";
  if (p == "offscreen" || p == "minimal") return true;
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
#endif
}

}  // namespace korrimo
