// Where a window may stand on its screen's work area.
#include "core/ui/screen_fit.h"

#include <gtest/gtest.h>

namespace korrimo {
namespace {

TEST(FitOnScreen, KeepsAWindowWholeWhereItFitsAndItsTopLeftWhereItDoesNot) {
  // The right edge is 100 + 800 = 900 and the bottom 20 + 600 = 620; with the origin off zero, a
  // placement measured from 0,0 fails.
  const ScreenRect area{100, 20, 800, 600};  // a second screen's work area, below a top panel
  struct Case {
    const char* what;
    ScreenRect window;
    // The expected corner. A 200 high window at top 500 rises to 620 - 200 = 420; a 700 high one
    // would need -80, so the area's top, 20, wins.
    int left, top;
  } cases[] = {
      {"inside stays", {200, 100, 300, 200}, 200, 100},
      {"off the bottom moves up", {200, 500, 300, 200}, 200, 420},
      {"off the right moves left", {700, 100, 300, 200}, 600, 100},
      {"above and left of the area moves in", {0, 0, 300, 200}, 100, 20},
      {"as large as the area fills it", {150, 50, 800, 600}, 100, 20},
      {"taller than the area: the title bar at its top", {200, 300, 300, 700}, 200, 20},
      {"wider and taller: the top left corner at the area's", {500, 300, 900, 700}, 100, 20},
  };
  for (const Case& c : cases) {
    const ScreenRect at = FitOnScreen(c.window, area);
    EXPECT_EQ(at.left, c.left) << c.what;
    EXPECT_EQ(at.top, c.top) << c.what;
    // The size must come back unchanged, even when the window then runs past the right or bottom
    // edge.
    EXPECT_EQ(at.width, c.window.width) << c.what;
    EXPECT_EQ(at.height, c.window.height) << c.what;
  }
}

}  // namespace
}  // namespace korrimo
