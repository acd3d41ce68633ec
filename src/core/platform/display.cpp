/*
 * Chooses the platform string to start Qt with by walking an ordered list of candidates and taking
 * the first whose plugin is present and whose server answers. The order comes from QT_QPA_PLATFORM
 * or, when that yields no entry, from the session variables. Outside Windows the environment,
 * plugins and servers are reached only through the probes. Failed candidates leave a line in
 * problems, which stays there when a later one is taken, so callers must test platform rather than
 * problems.
 */
#include "core/platform/display.h"

#include <cctype>
#include <string_view>
#include <vector>

namespace korrimo {
#ifndef _WIN32
namespace {

// Empty pieces are dropped, so a value such as ";" gives no candidates and counts as not asked.
std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) out.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool IsWayland(const std::string& platform) { return platform.rfind("wayland", 0) == 0; }

}  // namespace
#endif

DisplayChoice ChooseDisplay(const DisplayProbes& probes) {
  DisplayChoice choice;
#ifdef _WIN32
  (void)probes;
  choice.platform = "windows";
  return choice;
#else
  // Unset and empty variables both come back as "", since a std::string must not be built from a
  // null pointer.
  auto env = [&probes](const char* name) -> std::string {
    const char* v = probes.getenv(name);
    return v ? v : "";
  };
  std::vector<std::string> candidates = SplitList(env("QT_QPA_PLATFORM"));
  const bool asked = !candidates.empty();
  if (!asked) {
    const bool waylandSession = !env("WAYLAND_DISPLAY").empty() || env("XDG_SESSION_TYPE") == "wayland";
    // GNOME draws no window frames for Wayland clients, so there, as Qt does
    // itself, X11 (through XWayland) comes first.
    auto lower = [](std::string s) {
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    // A substring search, because the variable may hold a list such as "ubuntu:GNOME".
    const bool gnome = lower(env("XDG_CURRENT_DESKTOP")).find("gnome") != std::string::npos ||
                       lower(env("XDG_SESSION_DESKTOP")).find("gnome") != std::string::npos;
    candidates = waylandSession && !gnome ? std::vector<std::string>{"wayland", "xcb"}
                                          : std::vector<std::string>{"xcb", "wayland"};
  }
  auto note = [&choice](const std::string& line) {
    if (!choice.problems.empty()) choice.problems += '\n';
    choice.problems += line;
  };
  for (const std::string& entry : candidates) {
    // "vnc:size=1024x768": what follows the colon are options for the
    // plugin; the plugin is known by the name before it, and Qt is given
    // the whole entry.
    const std::string platform = entry.substr(0, entry.find(':'));
    if (platform == "xcb") {
      const std::string display = env("DISPLAY");
      if (display.empty()) {
        // Only a platform the user asked for is reported here; a default one without DISPLAY is
        // passed over silently.
        if (asked) note("X11: no DISPLAY is set");
        continue;
      }
      if (!probes.pluginPresent(platform)) {
        note("X11: Qt's xcb platform plugin is not installed");
        continue;
      }
      const std::string problem = probes.xProblem(display);
      if (!problem.empty()) {
        note("X11: the X server " + display + " cannot be reached: " + problem);
        continue;
      }
    } else if (IsWayland(platform)) {
      // A session type of "wayland" puts Wayland first, but without WAYLAND_DISPLAY the default
      // candidate is still skipped.
      if (env("WAYLAND_DISPLAY").empty() && !asked) continue;
      if (!probes.pluginPresent(platform)) {
        note("Wayland: Qt's Wayland platform plugin is not installed (Debian package qt6-wayland)");
        continue;
      }
      const std::string problem = probes.waylandProblem();
      if (!problem.empty()) {
        note("Wayland: " + problem);
        continue;
      }
    } else if (!probes.pluginPresent(platform)) {
      note("Qt's platform plugin " + platform + " is not installed");
      continue;
    }
    choice.platform = entry;
    return choice;
  }
  // Reached with no notes only when nothing was asked for and both default candidates were skipped
  // for want of their variable.
  if (choice.problems.empty()) choice.problems = "neither DISPLAY nor WAYLAND_DISPLAY is set";
  return choice;
#endif
}

}  // namespace korrimo
