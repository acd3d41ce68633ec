// A main window on a temporary application directory, with scripted prompts
// and a fixed clock, as the window tests use it.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "gui/app/frm_editor.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo::test {

// Runs fn on the next modal window as soon as it opens (a message box, a
// file dialog), from the event loop that the modal window runs.
inline void WhenModalOpens(std::function<void(QWidget*)> fn) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, qApp, [timer, fn] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      fn(w);
    }
  });
  timer->start(5);
}

class MainWindowTest : public ::testing::Test {
 protected:
  // Creates the window on appDir; Load() runs start-up.
  void StartWindow(bool load = true) {
    ctx.pm.AppDir = appDir.path();
    ctx.ui = &prompter;
    ctx.clock = &clock;
    win = std::make_unique<frmEditor>(ctx);
    if (load) win->Load();
  }
  void ShowWindow() {
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
  }
  void TearDown() override {
    if (win) {
      win->hide();
      win.reset();
    }
  }

  TempDir appDir;
  ScriptedPrompter prompter;
  FixedClock clock;
  AppContext ctx;
  std::unique_ptr<frmEditor> win;
};

}  // namespace korrimo::test
