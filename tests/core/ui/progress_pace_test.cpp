// The pace at which a long command's progress reaches the screen.
#include "core/ui/progress_pace.h"

#include <gtest/gtest.h>

namespace korrimo {
namespace {

using Step = ProgressPace::Step;
using std::chrono::milliseconds;

TEST(ProgressPace, ShowsAfterHalfASecondThenUpdatesAtMost25TimesASecond) {
  const ProgressPace::Clock::time_point start{};
  ProgressPace pace(start);
  struct Report {
    int at;      // ms since the command began
    bool shown;  // whether the display is on the screen then
    Step step;
  };
  const Report timeline[] = {
      {0, false, Step::kNone},      {499, false, Step::kNone},  // a short command costs no window
      {500, false, Step::kShow},    {501, true, Step::kNone},
      {539, true, Step::kNone},     {540, true, Step::kUpdate},  // counted from the showing
      {560, true, Step::kNone},     {700, true, Step::kUpdate},  // a pause does not bunch updates up
      {739, true, Step::kNone},     {740, true, Step::kUpdate},
      {741, false, Step::kShow},  // a display that went away is shown again at once
      {742, true, Step::kNone},
  };
  for (const Report& r : timeline)
    EXPECT_EQ(pace.Next(r.shown, start + milliseconds(r.at)), r.step) << "at " << r.at << " ms";
}

TEST(ProgressPace, ADisplayShownByOtherMeansIsUpdatedAtTheFirstReport) {
  // A command that waited first (the display shown at once, saying so)
  // puts its figures up as soon as it counts.
  const ProgressPace::Clock::time_point start{};
  ProgressPace pace(start);
  EXPECT_EQ(pace.Next(true, start + milliseconds(10)), Step::kUpdate);
  EXPECT_EQ(pace.Next(true, start + milliseconds(20)), Step::kNone);
}

}  // namespace
}  // namespace korrimo
