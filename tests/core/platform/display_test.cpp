/*
 * Checks how ChooseDisplay picks a window system, without touching the real one. Each row of a
 * table describes a made-up system, which is turned into a set of probe callbacks and handed to
 * ChooseDisplay. The platform it returns is compared whole; where none can be taken, the reasons
 * it gives are searched for an expected part. The test is compiled only off Windows.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/platform/display.h"

namespace korrimo {
namespace {

#ifndef _WIN32
// A system described by its environment, its installed platform plugins and
// the servers that answer.
struct FakeSystem {
  // The table fills these fields by position, so their order matters: plugins and xServers have
  // the same type, and swapping them would still compile.
  std::map<std::string, std::string> env;
  std::set<std::string> plugins;
  std::set<std::string> xServers;  // DISPLAY values that answer
  // Independent of WAYLAND_DISPLAY: the row "nothing set" has a compositor and an X server
  // running, yet neither may be taken because no variable names them.
  bool compositor = false;

  // The callbacks hold a pointer to this object, so it must outlive the probes returned.
  DisplayProbes Probes() const {
    DisplayProbes p;
    p.getenv = [this](const char* name) -> const char* {
      auto it = env.find(name);
      // Null stands for an unset variable, as with the C getenv. The text belongs to the map and
      // lasts while the entry is unchanged.
      return it == env.end() ? nullptr : it->second.c_str();
    };
    p.pluginPresent = [this](const std::string& platform) { return plugins.count(platform) > 0; };
    // An empty string means the server answers; other text is the reason it does not. With only
    // ":0" answering, ":199" yields "refused", which the expected message ends with.
    p.xProblem = [this](const std::string& d) { return xServers.count(d) ? std::string() : std::string("refused"); };
    p.waylandProblem = [this] { return compositor ? std::string() : std::string("no compositor listens"); };
    return p;
  }
};

TEST(Display, TheFirstWindowSystemThatAnswersIsTaken) {
  const std::set<std::string> both = {"xcb", "wayland"};
  const struct Case {
    const char* what;
    FakeSystem system;
    // Empty when no platform can be taken. Otherwise it includes any options: "vnc:size=1024x768"
    // is expected back in full, although the plugin set lists just "vnc".
    std::string platform;
    std::string problem;  // a part of the reasons, when none is taken
  } cases[] = {
      {"X11", {{{"DISPLAY", ":0"}}, both, {":0"}, false}, "xcb", ""},
      {"an X server that is not there", {{{"DISPLAY", ":199"}}, both, {":0"}, false}, "",
       "X11: the X server :199 cannot be reached: refused"},
      {"nothing set", {{}, both, {":0"}, true}, "", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {"a Wayland session", {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, both, {":0"}, true}, "wayland", ""},
      {"GNOME's Wayland session takes X11 first, as Qt does",
       {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, both, {":0"}, true},
       "xcb", ""},
      {"GNOME's Wayland session without X11 takes Wayland",
       {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, both, {}, true}, "wayland", ""},
      {"a Wayland socket with no compositor falls back to X11",
       {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, both, {":0"}, false}, "xcb", ""},
      {"a Wayland socket with no compositor and no X server",
       {{{"WAYLAND_DISPLAY", "wayland-0"}}, both, {}, false}, "", "Wayland: no compositor listens"},
      {"Wayland without Qt's Wayland plugin", {{{"WAYLAND_DISPLAY", "wayland-0"}}, {"xcb"}, {}, true}, "",
       "Wayland: Qt's Wayland platform plugin is not installed (Debian package qt6-wayland)"},
      {"Wayland without its plugin, X11 there", {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, {"xcb"}, {":0"}, true},
       "xcb", ""},
      {"X11 without Qt's xcb plugin", {{{"DISPLAY", ":0"}}, {}, {":0"}, false}, "",
       "X11: Qt's xcb platform plugin is not installed"},
      {"offscreen asked for", {{{"QT_QPA_PLATFORM", "offscreen"}}, {"offscreen"}, {}, false}, "offscreen", ""},
      {"a platform asked for whose plugin is missing", {{{"QT_QPA_PLATFORM", "vnc"}}, both, {}, false}, "",
       "Qt's platform plugin vnc is not installed"},
      // Qt passes what follows the colon to the plugin: the choice keeps it.
      {"a platform asked for with its plugin's options",
       {{{"QT_QPA_PLATFORM", "vnc:size=1024x768"}}, {"vnc"}, {}, false}, "vnc:size=1024x768", ""},
      {"a list whose first entry has options and no server",
       {{{"QT_QPA_PLATFORM", "linuxfb:fb=/dev/fb1;xcb"}, {"DISPLAY", ":0"}}, {"xcb"}, {":0"}, false}, "xcb", ""},
      {"a list asked for, taken in its order",
       {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"WAYLAND_DISPLAY", "w"}, {"DISPLAY", ":0"}}, both, {":0"}, false}, "xcb",
       ""},
  };
  for (const auto& c : cases) {
    // The probes point into the table's row, which outlives this call.
    const DisplayChoice choice = ChooseDisplay(c.system.Probes());
    EXPECT_EQ(choice.platform, c.platform) << c.what;
    if (c.platform.empty()) {
      // A part is enough, since the reasons may cover more than one window system.
      EXPECT_NE(choice.problems.find(c.problem), std::string::npos) << c.what << ": " << choice.problems;
    }
  }
}
#endif

}  // namespace
}  // namespace korrimo
