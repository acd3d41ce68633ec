// A file's date as the user reads it.
#pragma once

#include <ctime>
#include <string>

namespace korrimo::fs {

// The date and time of the file's last change as text: the locale's short
// date, a blank and the time with seconds (on Windows the user's short date
// and time formats).
std::string FileDateTimeText(const std::string& name);
std::string FormatDateTime(std::time_t t);

}  // namespace korrimo::fs
