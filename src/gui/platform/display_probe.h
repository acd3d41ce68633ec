// The system side of choosing a window system before Qt starts: whether Qt's
// platform plugin is installed, and whether the X server or the Wayland
// compositor answers.  The client libraries are loaded only to ask, so that
// the program needs neither one installed.
#pragma once

#include "core/platform/display.h"

namespace korrimo {

DisplayProbes SystemDisplayProbes();

// Chooses the platform and hands it to Qt (QT_QPA_PLATFORM), so that Qt
// starts the one that answered rather than trying others and aborting.
// Returns the choice; an empty platform means there is no display.
DisplayChoice ChooseDisplayForQt();
// Once Qt has started: the environment as it was, so that programs started
// from here (the desktop's text editor) choose their own window system.
void RestoreDisplayEnvironment();

}  // namespace korrimo
