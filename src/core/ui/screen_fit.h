// Where a window may stand on the screen it opens on: whole on the screen's
// work area where it fits; where it is larger than the area (a dialog of a
// fixed size at a large scale), its top left corner at the area's, so that
// its title bar and the controls at its top left stay on the screen.  In
// pixels; both front ends apply it to every window they place.
#pragma once

#include <algorithm>

namespace korrimo {

struct ScreenRect {
  int left, top, width, height;
};

// The top left corner for a window of that outer size asked to stand at
// (left, top).
inline ScreenRect FitOnScreen(ScreenRect window, ScreenRect area) {
  auto fit = [](int at, int size, int areaAt, int areaSize) {
    if (size >= areaSize) return areaAt;
    return std::clamp(at, areaAt, areaAt + areaSize - size);
  };
  return {fit(window.left, window.width, area.left, area.width), fit(window.top, window.height, area.top, area.height),
          window.width, window.height};
}

}  // namespace korrimo
