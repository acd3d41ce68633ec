/*
 * Makes local dates for a settable clock, keeps formatted date texts for reuse, and both builds
 * and recognises digest file names, the latter by form alone, so "99_99_00.txt" passes.
 */
#include "core/platform/clock.h"

#include <cctype>

#include "core/platform/file_dates.h"

namespace korrimo {

void FixedClock::SetDate(int year, int month, int day) {
  std::tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  // A negative value lets mktime work out whether daylight saving time applies.
  tm.tm_isdst = -1;
  t_ = std::mktime(&tm);
}

std::string_view DateTimeTexts::For(std::time_t t) {
  // Times 64 seconds apart share a slot: 100 and 164 both land in slot 36, and the later call
  // replaces the text.
  Slot& slot = slots_[static_cast<std::size_t>(t) % slots_.size()];
  if (!slot.set || slot.t != t) {
    slot.text = fs::FormatDateTime(t);
    slot.t = t;
    slot.set = true;
  }
  return slot.text;
}

std::string DigestFileName(std::time_t t) {
  std::tm tm {};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  int yy = (tm.tm_year + 1900) % 100;
  std::string name = std::to_string(tm.tm_mday) + "_" + std::to_string(tm.tm_mon + 1) + "_";
  name += static_cast<char>('0' + yy / 10);
  name += static_cast<char>('0' + yy % 10);
  return name + ".txt";
}

bool LooksLikeDigestName(const std::string& name) {
  // d{1,2} "_" d{1,2} "_" dd ".txt"
  std::size_t i = 0;
  auto digits = [&](std::size_t min, std::size_t max) {
    std::size_t start = i;
    while (i < name.size() && i - start < max && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
    return i - start >= min;
  };
  auto lit = [&](char c) {
    if (i < name.size() && name[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  // The calls run left to right, each moving i on: "123_1_01.txt" fails because digits stops after
  // "12" and lit then meets "3".
  return digits(1, 2) && lit('_') && digits(1, 2) && lit('_') && digits(2, 2) && name.substr(i) == ".txt";
}

}  // namespace korrimo
