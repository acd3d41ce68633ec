// Windows stay on the screen at a large scale: run by the test
// gui.DialogsStayOnASmallScreenAtScale2 (QT_SCALE_FACTOR=2 on a screen 900
// pixels high, tests/fixtures/small_screen.json); skipped in the plain run.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QScreen>

#include "gui/dialogs/form1.h"
#include "support/gui_fixture.h"

namespace korrimo::test {
namespace {

using ScaledScreen = MainWindowTest;

TEST_F(ScaledScreen, TheAutoPathDialogStaysInsideASmallScreenAtScale2) {
  StartWindow();
  ShowWindow();
  QScreen* screen = win->screen();
  if (screen->devicePixelRatio() != 2 || screen->geometry().height() * 2 != 900)
    GTEST_SKIP() << "runs at QT_SCALE_FACTOR=2 on a 900-pixel screen (gui.DialogsStayOnASmallScreenAtScale2)";
  const QRect area = screen->availableGeometry();
  QRect frame;
  WhenModalOpens([&frame, area](QWidget* w) {
    // Once the frame is known and the dialog placed (waited for, for 20 s at
    // most; then where it is is checked).
    QElapsedTimer waited;
    waited.start();
    while (!(w->windowHandle() && area.contains(w->frameGeometry())) && waited.elapsed() < 20000) QTest::qWait(10);
    frame = w->frameGeometry();
    qobject_cast<QDialog*>(w)->reject();
  });
  win->mnuAutoDir()->trigger();
  ASSERT_FALSE(frame.isNull());
  // Its own place (1545 twips from the top) would take it off the bottom.
  EXPECT_TRUE(area.contains(frame)) << "the dialog at " << frame.x() << "," << frame.y() << " " << frame.width()
                                    << "x" << frame.height() << " on a screen of " << area.width() << "x"
                                    << area.height();
}

}  // namespace
}  // namespace korrimo::test
