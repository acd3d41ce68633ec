// The auto-path dialog Form1 and the about box frmAbout.
#pragma once

#include "win32/win_ui.h"

namespace korrimo::win {

// Opens Form1 modally over the main window and returns when it closes.
void OpenForm1(AppContext& ctx);
// Opens frmAbout modally, centred on the screen.
void OpenAbout(AppContext& ctx);

}  // namespace korrimo::win
