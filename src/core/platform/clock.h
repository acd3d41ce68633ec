// The current date, from a clock that tests can set.
#pragma once

#include <array>
#include <ctime>
#include <string>
#include <string_view>

namespace korrimo {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::time_t Now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::time_t Now() const override { return std::time(nullptr); }
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::time_t t = 0) : t_(t) {}
  void Set(std::time_t t) { t_ = t; }
  // Sets a local date (noon, so that no time zone moves the day).
  void SetDate(int year, int month, int day);
  std::time_t Now() const override { return t_; }

 private:
  std::time_t t_;
};

// The date-and-time texts of FormatDateTime, each second's text made once:
// the files of a run were mostly written within a few seconds of each other,
// and formatting a date costs more than reading a small file.  Any 64
// consecutive seconds keep their texts side by side.
class DateTimeTexts {
 public:
  // Valid until the next call.
  std::string_view For(std::time_t t);

 private:
  struct Slot {
    std::time_t t = 0;
    bool set = false;
    std::string text;
  };
  std::array<Slot, 64> slots_;
};

// Day of the month and month without leading zeros, the year's last two
// digits: 12 December 1996 gives "12_12_96.txt", 5 March 2001 "5_3_01.txt".
std::string DigestFileName(std::time_t t);

// True when the name has the form of a digest file: day_month_yy.txt.
bool LooksLikeDigestName(const std::string& name);

}  // namespace korrimo
