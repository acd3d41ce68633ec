// Which window system to start, decided before Qt is started, so that a start
// without a reachable display ends with a plain message instead of Qt's abort.
#pragma once

#include <functional>
#include <string>

namespace korrimo {

// What the choice needs to know of the system; each is asked only when it
// matters.
struct DisplayProbes {
  // Reads an environment variable; nothing when it is not set.
  std::function<const char*(const char* name)> getenv;
  // True when Qt's platform plugin of that name ("xcb", "wayland") is there.
  std::function<bool(const std::string& platform)> pluginPresent;
  // Connects to the X server that DISPLAY names: "" when it answers, else why
  // not.
  std::function<std::string(const std::string& display)> xProblem;
  // Connects to the Wayland compositor that WAYLAND_DISPLAY names: "" when it
  // answers, else why not.
  std::function<std::string()> waylandProblem;
};

struct DisplayChoice {
  // The platform to start Qt with ("xcb", "wayland", "offscreen", ...); empty
  // when there is none to show a window on.
  std::string platform;
  // Why none could be taken, one line per window system tried.
  std::string problems;
};

// Windows always has its desktop.  Elsewhere: the platforms QT_QPA_PLATFORM
// lists (separated by ";"), in that order; without it, Wayland first in a
// Wayland session (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland") other
// than GNOME's and X11 otherwise, the other one next.  A platform is taken when its plugin is there
// and, for X11 and Wayland, its server answers; any other platform
// ("offscreen", "vnc", ...) when its plugin is there.  An entry's options
// ("vnc:size=1024x768") stay with it in the choice.
DisplayChoice ChooseDisplay(const DisplayProbes& probes);

}  // namespace korrimo
