// How often a long command's progress reaches the screen, for every front
// end's progress display alike.
#pragma once

#include <chrono>

namespace korrimo {

// The display appears once the command has run for half a second (a short
// command costs no window at all) and is then updated at most 25 times a
// second, which is enough to read it and to cancel.  Between updates a
// report costs a look at the clock: no call into the window system, and no
// turn of its event loop, which would wake the program's other threads for
// every file.
class ProgressPace {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kShowAfter{500};
  static constexpr std::chrono::milliseconds kUpdateEvery{40};

  enum class Step {
    kNone,    // nothing to do now
    kShow,    // show the display with the figures
    kUpdate,  // put the figures on the display that is shown
  };

  explicit ProgressPace(Clock::time_point start = Clock::now()) : start_(start) {}

  // What a report at now is to do, shown saying whether the display is on
  // the screen.  A step other than kNone counts as done at now.
  Step Next(bool shown, Clock::time_point now = Clock::now()) {
    if (!shown) {
      if (now - start_ < kShowAfter) return Step::kNone;
      Done(now);
      return Step::kShow;
    }
    if (stepped_ && now - last_ < kUpdateEvery) return Step::kNone;
    Done(now);
    return Step::kUpdate;
  }

 private:
  void Done(Clock::time_point now) {
    last_ = now;
    stepped_ = true;
  }

  // The last step done, when stepped_ says there was one: a time point and a
  // flag rather than a std::optional, of which GCC 12 at -O2 cannot see that
  // the value is set wherever it is read.
  Clock::time_point start_;
  Clock::time_point last_{};
  bool stepped_ = false;
};

}  // namespace korrimo
