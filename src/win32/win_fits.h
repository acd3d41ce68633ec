// The report of how each control's text fits its rectangle, for the tests
// (korrimo-probe fits CAPTION): every window of the program measured in the
// program itself, where the controls' fonts are.
#pragma once

#include "win32/win_ui.h"

namespace korrimo::win {

// The WM_COPYDATA request a tool sends the main window: the data is the
// caption (UTF-16, with its terminating NUL) of one of the program's windows,
// wParam the tool's window, which gets the report back as WM_COPYDATA with
// the same dwData, UTF-8: "cut<TAB>id<TAB>class<TAB>what" for each control
// whose text, items or place does not fit, then "measured N controls at D dpi".
inline constexpr ULONG_PTR kFitsRequest = 0x4B464954;  // "KFIT"

// Answers kFitsRequest on the main window.
void AnswerFitsRequests(HWND main);

// The report for one window of this program.
std::string FitsReport(HWND window);

}  // namespace korrimo::win
