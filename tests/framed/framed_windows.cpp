// Checks, under a real X server with a window manager, that the main window
// and the about box are sized and centred by their outer frame: the frame
// has the designed outer size and its centre is the screen's.
//
//   framed_windows    (run by run-framed-test under Xvfb and openbox)
// Exits 0 when both hold, 1 when one does not, 77 when no window manager
// framed the window.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

#include "app/frm_editor.h"
#include "dialogs/frm_about.h"
#include "platform/twips.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace {

using namespace korrimo;

// Waits until the window manager has framed the window and the program has
// placed it again.
bool WaitForFrame(QWidget* w) {
  for (int i = 0; i < 300 && (!w->windowHandle() || w->windowHandle()->frameMargins().isNull()); ++i)
    QTest::qWait(10);
  QTest::qWait(300);
  return w->windowHandle() && !w->windowHandle()->frameMargins().isNull();
}

// exact: the outer size is the designed one; otherwise at least that (a
// window may grow so that a thick title bar cuts off none of its controls).
int Check(const char* what, QWidget* w, int widthTwips, int heightTwips, bool exact) {
  const QRect frame = w->frameGeometry();
  const QRect screen = w->screen()->geometry();
  const QSize want(TwipsToPixels(widthTwips), TwipsToPixels(heightTwips));
  const QMargins m = w->windowHandle()->frameMargins();
  std::printf("%s: frame %d,%d %dx%d (margins %d %d %d %d), wanted %dx%d centred on %dx%d\n", what, frame.x(),
              frame.y(), frame.width(), frame.height(), m.left(), m.top(), m.right(), m.bottom(), want.width(),
              want.height(), screen.width(), screen.height());
  int failures = 0;
  if (exact ? frame.size() != want : (frame.width() < want.width() || frame.height() < want.height())) {
    std::printf("FAIL %s: the outer size is not the designed one\n", what);
    ++failures;
  }
  const QPoint off = frame.center() - screen.center();
  if (std::abs(off.x()) > 1 || std::abs(off.y()) > 1) {
    std::printf("FAIL %s: the frame's centre is %d,%d off the screen's\n", what, off.x(), off.y());
    ++failures;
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
  return failures == 0 ? 0 : 1;
}
