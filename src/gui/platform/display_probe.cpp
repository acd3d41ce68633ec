/*
 * Finds out which display platform can be used and puts the choice into QT_QPA_PLATFORM. The
 * checks are handed to ChooseDisplay as a set of callbacks; the connection checks return a problem
 * as text, and an empty string means none was found. ChooseDisplayForQt has to run before the Qt
 * application object is created, because Qt reads the variable then. RestoreDisplayEnvironment
 * later puts back the value that was saved at file level.
 */
#include "gui/platform/display_probe.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace korrimo {
namespace {

// The plugin file of a platform: "wayland" is the generic Wayland plugin,
// every other platform's file carries its own name.
QString PluginFile(const std::string& platform) {
  // With "xcb" the result is libqxcb.so, with "wayland" it is libqwayland-generic.so.
  const QString name = platform == "wayland" ? QStringLiteral("wayland-generic") : QString::fromStdString(platform);
#ifdef _WIN32
  return QStringLiteral("q") + name + QStringLiteral(".dll");
#else
  return QStringLiteral("libq") + name + QStringLiteral(".so");
#endif
}

bool PluginPresent(const std::string& platform) {
  QStringList dirs;
  // This variable is used as the plugin directory itself, while entries of QT_PLUGIN_PATH are
  // plugin roots that need "/platforms" added.
  if (const QByteArray d = qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH"); !d.isEmpty()) dirs << QString::fromLocal8Bit(d);
  for (const QString& d : QString::fromLocal8Bit(qgetenv("QT_PLUGIN_PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts))
    dirs << d + QStringLiteral("/platforms");
  dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
  const QString file = PluginFile(platform);
  for (const QString& d : dirs)
    if (QFileInfo::exists(d + QLatin1Char('/') + file)) return true;
  return false;
}

#ifndef _WIN32
// A client library loaded for one question; stays loaded, as Qt's plugin
// loads it again anyway.
void* LoadLibrary(const char* name) { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL); }

template <typename F>
F Symbol(void* lib, const char* name) {
  // A missing symbol gives a null pointer, so callers test each result before calling through it.
  return reinterpret_cast<F>(::dlsym(lib, name));
}

std::string XProblem(const std::string& display) {
  void* lib = LoadLibrary("libxcb.so.1");
  if (!lib) return "the X11 client library libxcb.so.1 cannot be loaded";
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = Symbol<Connect>(lib, "xcb_connect");
  auto hasError = Symbol<HasError>(lib, "xcb_connection_has_error");
  auto disconnect = Symbol<Disconnect>(lib, "xcb_disconnect");
  if (!connect || !hasError || !disconnect) return "libxcb.so.1 lacks xcb_connect";
  void* c = connect(display.c_str(), nullptr);
  // xcb_connect returns a connection object even on failure, so the error is read from that
  // object, and before the disconnect frees it.
  const int error = hasError(c);
  disconnect(c);
  switch (error) {
    case 0: return {};
    case 1: return "no X server answers there (or it refused the connection)";
    case 2: return "an X11 extension it needs is missing";
    case 3: return "out of memory";
    case 4: return "the server's request length limit was exceeded";
    case 5: return "the display name cannot be read";
    case 6: return "the server has no such screen";
    default: return "connection error " + std::to_string(error);
  }
}

// The socket the Wayland client library connects to.
std::string WaylandSocket() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  // An empty variable counts as unset, so the name is never empty when front() looks at it. With
  // XDG_RUNTIME_DIR at /run/user/1000 the default becomes /run/user/1000/wayland-0.
  const std::string display = name && *name ? name : "wayland-0";
  if (display.front() == '/') return display;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return std::string(runtime ? runtime : "$XDG_RUNTIME_DIR") + "/" + display;
}

std::string WaylandProblem() {
  void* lib = LoadLibrary("libwayland-client.so.0");
  if (!lib) return "the Wayland client library libwayland-client.so.0 cannot be loaded";
  using Connect = void* (*)(const char*);
  using Roundtrip = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = Symbol<Connect>(lib, "wl_display_connect");
  auto roundtrip = Symbol<Roundtrip>(lib, "wl_display_roundtrip");
  auto disconnect = Symbol<Disconnect>(lib, "wl_display_disconnect");
  if (!connect || !roundtrip || !disconnect) return "libwayland-client.so.0 lacks wl_display_connect";
  const std::string socket = WaylandSocket();
  // Cleared so that an error left by an earlier call is not reported as the reason for this one.
  errno = 0;
  void* display = connect(nullptr);
  if (!display)
    return "no compositor listens at " + socket + (errno ? std::string(" (") + std::strerror(errno) + ")" : "");
  // A socket whose compositor hangs would keep the round trip waiting for
  // ever: it gets a few seconds, then the start ends as without a display
  // (the waiting thread ends with the program).
  struct Answer {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int result = -1;
  };
  // Shared with the thread, which may still be using it after a timeout has ended this function.
  auto answer = std::make_shared<Answer>();
  std::thread([answer, display, roundtrip, disconnect] {
    // The thread alone uses the connection from here on and closes it. The lock is taken only
    // after the blocking call, so a hung compositor cannot hold up the waiting side.
    const int r = roundtrip(display);
    disconnect(display);
    std::lock_guard<std::mutex> lock(answer->m);
    answer->done = true;
    answer->result = r;
    answer->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(answer->m);
  // The condition also covers an answer that arrives before the wait starts, and wakeups without
  // an answer.
  if (!answer->cv.wait_for(lock, std::chrono::seconds(5), [&] { return answer->done; }))
    return "the compositor at " + socket + " does not answer";
  // A round trip returns the number of events handled, so zero is a success and only a negative
  // value is a failure.
  if (answer->result < 0) return "the compositor at " + socket + " closed the connection";
  return {};
}
#endif

}  // namespace

DisplayProbes SystemDisplayProbes() {
  DisplayProbes p;
  p.getenv = [](const char* name) -> const char* { return std::getenv(name); };
  p.pluginPresent = PluginPresent;
#ifndef _WIN32
  p.xProblem = XProblem;
  p.waylandProblem = WaylandProblem;
#else
  p.xProblem = [](const std::string&) { return std::string(); };
  p.waylandProblem = [] { return std::string(); };
#endif
  return p;
}

namespace {
// QT_QPA_PLATFORM as the user set it (nothing when unset), while the chosen
// platform stands in its place.
std::optional<QByteArray> userPlatform;
// Makes a restore without an earlier choice, or a second restore, do nothing.
bool platformChosen = false;
}  // namespace

DisplayChoice ChooseDisplayForQt() {
  DisplayChoice choice = ChooseDisplay(SystemDisplayProbes());
#ifndef _WIN32
  if (!choice.platform.empty()) {
    // Saved before the variable is overwritten. One that is set but empty is kept as an empty
    // value, so it is restored as empty and not removed.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) userPlatform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(choice.platform));
    platformChosen = true;
  }
#endif
  return choice;
}

void RestoreDisplayEnvironment() {
  if (!platformChosen) return;
  if (userPlatform)
    qputenv("QT_QPA_PLATFORM", *userPlatform);
  else
    qunsetenv("QT_QPA_PLATFORM");
  platformChosen = false;
}

}  // namespace korrimo
