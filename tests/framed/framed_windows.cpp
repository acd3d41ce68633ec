// Checks, under a real X server with a window manager, that the main window
// and the about box are sized and centred by their outer frame (the frame
// has the designed outer size and its centre is the screen's), and that the
// progress dialog of a long run stays on screen and centred on the main
// window.
//
//   framed_windows    (run by run-framed-test under Xvfb and openbox)
// Exits 0 when all hold, 1 when one does not, 77 when no window manager
// framed the window.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QProgressDialog>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <xcb/xcb.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "gui/app/frm_editor.h"
#include "gui/dialogs/frm_about.h"
#include "gui/dialogs/qt_prompter.h"
#include "gui/platform/twips.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace {

using namespace korrimo;

// Every wait below is for the event itself, bounded far above any real case
// (a loaded machine, a slow window manager), never a pause of its own.
constexpr int kWaitMs = 20000;

// Waits until the window manager has framed the window.
bool WaitForFrame(QWidget* w) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < kWaitMs && (!w->windowHandle() || w->windowHandle()->frameMargins().isNull()))
    QTest::qWait(10);
  return w->windowHandle() && !w->windowHandle()->frameMargins().isNull();
}

bool Centred(const QRect& frame, QPoint centre) {
  const QPoint off = frame.center() - centre;
  return std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
}

// Where the X server has the window's frame (the client's place on the root
// window, less the frame margins): Qt's own idea of it may lag behind.
QRect ServerFrame(QWidget* w) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !w->windowHandle()) return {};
  xcb_connection_t* c = x11->connection();
  const xcb_window_t id = static_cast<xcb_window_t>(w->winId());
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_translate_coordinates_reply_t* at =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
  xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
  QRect r;
  if (at && size) {
    const QMargins m = w->windowHandle()->frameMargins();
    const qreal scale = w->devicePixelRatioF();
    r = QRect(qRound(at->dst_x / scale), qRound(at->dst_y / scale), qRound(size->width / scale),
              qRound(size->height / scale)) + m;
  }
  std::free(at);
  std::free(size);
  return r;
}

// exact: the outer size is the designed one; otherwise at least that (a
// window may grow so that a thick title bar cuts off none of its controls).
// Once framed, the program places the window again by its frame: that is
// waited for (the frame sized and centred), then checked and shown.  Both
// the frame Qt reports and the one the X server has are checked: Qt takes a
// size the program asks for at once, while the window on the screen gets it
// only once the window manager has carried it out, if it does.
int Check(const char* what, QWidget* w, int widthTwips, int heightTwips, bool exact) {
  const QSize want(TwipsToPixels(widthTwips), TwipsToPixels(heightTwips));
  const QRect screen = w->screen()->geometry();
  const auto sized = [&](const QRect& f) {
    return exact ? f.size() == want : (f.width() >= want.width() && f.height() >= want.height());
  };
  const auto placed = [&](const QRect& f) { return sized(f) && Centred(f, screen.center()); };
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < kWaitMs && !(placed(w->frameGeometry()) && placed(ServerFrame(w)))) QTest::qWait(10);
  const QMargins m = w->windowHandle()->frameMargins();
  int failures = 0;
  for (const auto& [whose, frame] : {std::pair{"Qt's", w->frameGeometry()}, std::pair{"the X server's", ServerFrame(w)}}) {
    std::printf("%s: %s frame %d,%d %dx%d (margins %d %d %d %d), wanted %dx%d centred on %dx%d\n", what, whose,
                frame.x(), frame.y(), frame.width(), frame.height(), m.left(), m.top(), m.right(), m.bottom(),
                want.width(), want.height(), screen.width(), screen.height());
    if (!sized(frame)) {
      std::printf("FAIL %s: the outer size of %s frame is not the designed one\n", what, whose);
      ++failures;
    }
    const QPoint off = frame.center() - screen.center();
    if (std::abs(off.x()) > 1 || std::abs(off.y()) > 1) {
      std::printf("FAIL %s: the centre of %s frame is %d,%d off the screen's\n", what, whose, off.x(), off.y());
      ++failures;
    }
  }
  return failures;
}

// The window's pixels as the X server has them, read from the window itself
// (not from the screen, where a window the window manager is moving would
// be read from the wrong place); a null image where it cannot be read, as
// from a window that is not on the screen.
QImage ServerPixels(QWidget* w) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return {};
  xcb_connection_t* c = x11->connection();
  const auto id = static_cast<xcb_window_t>(w->winId());
  xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
  if (!size) return {};
  const int width = size->width, height = size->height;
  std::free(size);
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0, static_cast<uint16_t>(width),
                       static_cast<uint16_t>(height), ~0u),
      nullptr);
  QImage out;
  if (image && xcb_get_image_data_length(image) >= width * height * 4)
    out = QImage(xcb_get_image_data(image), width, height, width * 4, QImage::Format_RGB32).copy();
  std::free(image);
  return out;
}

// What the X server has of the window against what the window paints:
// fails when more than a few of its pixels differ (a window not painted yet
// holds whatever was behind it, or nothing).
int CheckPaintedOnServer(QWidget* w) {
  const QImage server = ServerPixels(w);
  const QImage own = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (server.isNull() || server.size() != own.size()) {
    std::printf("FAIL progress dialog: not on the screen when it was shown (%dx%d on the server, %dx%d painted)\n",
                server.width(), server.height(), own.width(), own.height());
    return 1;
  }
  qint64 differ = 0;
  for (int y = 0; y < own.height(); ++y)
    for (int x = 0; x < own.width(); ++x) differ += (server.pixel(x, y) & 0xffffff) != (own.pixel(x, y) & 0xffffff);
  const qint64 all = static_cast<qint64>(own.width()) * own.height();
  std::printf("progress dialog when shown: %lld of %lld pixels differ from its own painting\n",
              static_cast<long long>(differ), static_cast<long long>(all));
  if (differ * 100 > all * 2) {
    std::printf("FAIL progress dialog: shown unpainted\n");
    return 1;
  }
  return 0;
}

// The progress dialog of a long run, reported to from a busy loop as the
// convert run does (events are handled only at its few updates a second).
// Whenever the window manager has it framed, the frame the X server has is
// all on screen (its title bar too); it comes to be centred on the main
// window's frame (waited for) and stays so for the second after.  When the
// report that showed it returns, to a command that goes on with its work,
// the X server already has the dialog painted whole; it keeps one size.
int CheckProgress(QWidget* win) {
  QtProgress progress(win, "Korrimo");
  QProgressDialog* dialog = progress.dialog();
  const QRect screen = win->screen()->geometry();
  const QRect qtMain = win->frameGeometry();
  QElapsedTimer clock;
  clock.start();
  qint64 centredAt = -1;
  int done = 0, samples = 0, failures = 0;
  QRect last, lastMain;
  QSize firstSize;
  while (centredAt < 0 ? clock.elapsed() < kWaitMs : clock.elapsed() < centredAt + 1000) {
    QElapsedTimer work;  // a file's worth of work
    work.start();
    while (work.nsecsElapsed() < 50000) {
    }
    ++done;
    const bool wasShown = dialog->isVisible();
    progress.Report(done, 1000000, "formpost" + std::to_string(done));
    if (!wasShown && dialog->isVisible()) {
      firstSize = dialog->size();
      failures += CheckPaintedOnServer(dialog);
    }
    if (dialog->isVisible() && dialog->size() != firstSize) {
      std::printf("FAIL progress dialog: grew from %dx%d to %dx%d while shown\n", firstSize.width(),
                  firstSize.height(), dialog->width(), dialog->height());
      return 1;
    }
    if (!dialog->isVisible() || !dialog->windowHandle() || dialog->windowHandle()->frameMargins().isNull()) continue;
    const QRect frame = ServerFrame(dialog);
    // The main window's frame as the X server has it too: what the user
    // sees.  It is read each time, not only when the dialog moves: a resize
    // of the main window reaches the X server only once the window manager
    // has carried it out, which on a busy machine can come after the
    // dialog's last move.
    const QRect mainFrame = ServerFrame(win);
    if (frame == last && mainFrame == lastMain && centredAt < 0) continue;
    ++samples;
    const QPoint centre = mainFrame.center();
    const QPoint off = frame.center() - centre;
    if (frame != last || mainFrame != lastMain) {
      const QMargins m = dialog->windowHandle()->frameMargins();
      std::printf("progress dialog at %lld ms: frame %d,%d %dx%d (margins %d %d %d %d), centre %d,%d off the main "
                  "window's frame %d,%d %dx%d (Qt's idea at the start: %d,%d %dx%d)\n",
                  static_cast<long long>(clock.elapsed()), frame.x(), frame.y(), frame.width(), frame.height(), m.left(),
                  m.top(), m.right(), m.bottom(), off.x(), off.y(), mainFrame.x(), mainFrame.y(), mainFrame.width(),
                  mainFrame.height(), qtMain.x(), qtMain.y(), qtMain.width(), qtMain.height());
    }
    last = frame;
    lastMain = mainFrame;
    if (!screen.contains(frame)) {
      std::printf("FAIL progress dialog: its frame is not all on screen\n");
      return 1;
    }
    if (centredAt < 0) {
      if (Centred(frame, centre)) centredAt = clock.elapsed();
    } else if (!Centred(frame, centre)) {
      std::printf("FAIL progress dialog: left its place centred on the main window (centre %d,%d off it)\n", off.x(),
                  off.y());
      return 1;
    }
  }
  progress.Finish();
  if (samples == 0) {
    std::printf("FAIL progress dialog: never shown framed within %d ms\n", kWaitMs);
    ++failures;
  } else if (centredAt < 0) {
    std::printf("FAIL progress dialog: not centred on the main window within %d ms (last frame %d,%d %dx%d, the "
                "main window's %d,%d %dx%d)\n",
                kWaitMs, last.x(), last.y(), last.width(), last.height(), lastMain.x(), lastMain.y(), lastMain.width(),
                lastMain.height());
    ++failures;
  }
  return failures;
}

// Holds up the window manager (process wm) while it lives: stopped for
// 20 ms of every 21, so that it takes a window in slowly, and requests of
// the program's reach it while it is still at it, as on a busy machine.
class HeldUpWindowManager {
 public:
  explicit HeldUpWindowManager(pid_t wm) : wm_(wm), thread_([this] {
    while (!done_) {
      ::kill(wm_, SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::kill(wm_, SIGCONT);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }) {}
  ~HeldUpWindowManager() {
    done_ = true;
    thread_.join();
    ::kill(wm_, SIGCONT);
  }

 private:
  pid_t wm_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Fresh main windows, each shown while the window manager is held up: each
// is to come to have its outer size and its place on the X server too.  A
// window manager taking a window in may set it back to the size it had
// before the program's resize to the outer size; that happens to some of
// the windows only, hence several.
int CheckHeldUp(AppContext& ctx, pid_t wm) {
  int failures = 0;
  for (int i = 1; i <= 5; ++i) {
    frmEditor win(ctx);
    win.Load();
    HeldUpWindowManager held(wm);
    win.show();
    if (!WaitForFrame(&win)) {
      std::printf("FAIL main window %d, the window manager held up: not framed within %d ms\n", i, kWaitMs);
      return failures + 1;
    }
    const std::string what = "main window " + std::to_string(i) + ", the window manager held up";
    failures += Check(what.c_str(), &win, frmEditor::kWidthTwips, frmEditor::kHeightTwips, true);
  }
  return failures;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  test::TempDir appDir;
  test::ScriptedPrompter prompter;
  FixedClock clock;
  AppContext ctx;
  ctx.pm.AppDir = appDir.path();
  ctx.ui = &prompter;
  ctx.clock = &clock;

  frmEditor win(ctx);
  win.Load();
  win.show();
  if (!WaitForFrame(&win)) {
    std::printf("skipped: no window manager framed the main window\n");
    return 77;
  }
  int failures = Check("main window", &win, frmEditor::kWidthTwips, frmEditor::kHeightTwips, true);

  frmAbout about(&win);
  about.show();
  if (WaitForFrame(&about)) failures += Check("about box", &about, frmAbout::kWidthTwips, frmAbout::kHeightTwips, false);
  about.hide();
  failures += CheckProgress(&win);
  // The window manager's process, from run-framed-test.
  if (const char* wm = std::getenv("KORRIMO_TEST_WM_PID")) failures += CheckHeldUp(ctx, static_cast<pid_t>(std::atoi(wm)));
  return failures == 0 ? 0 : 1;
}
