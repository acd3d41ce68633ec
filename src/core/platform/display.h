// Whether there is a screen to show windows on, asked before the window
// system is started, so that a start without one ends with a plain message.
#pragma once

namespace korrimo {

// True on Windows, whose programs always have their desktop; on other systems
// when an X11 or Wayland display is named, or Qt is told to draw offscreen.
bool DisplayAvailable();

}  // namespace korrimo
