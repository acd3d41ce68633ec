#include "core/platform/list_separator.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace korrimo {

char ListSeparator() {
#ifdef _WIN32
  // Only a separator of one ASCII character that is no quote or line end can
  // be written as it is; any other falls back to the comma.
  wchar_t text[8] = {};
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SLIST, text, 8) == 2 && text[0] > 0x20 && text[0] < 0x7F &&
      text[0] != L'"')
    return static_cast<char>(text[0]);
#endif
  return ',';
}

}  // namespace korrimo
