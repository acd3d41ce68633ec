// Starts the program: the application, its services and the main window.
#include <QApplication>
#include <QDir>
#include <clocale>
#include <cstdio>

#include "app/frm_editor.h"
#include "platform/display.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/qt_prompter.h"

int main(int argc, char* argv[]) {
  using namespace korrimo;
  if (!DisplayAvailable()) {
    std::fprintf(stderr,
                 "korrimo: no display to show its window on; start it under a virtual one with: xvfb-run -a %s\n",
                 argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KorrimoPost"));
  // Every window, a message box before the main window is shown included,
  // carries the program's icon.
  QApplication::setWindowIcon(ProgramIcon());
  std::setlocale(LC_ALL, "");

  AppContext ctx;
  QtPrompter prompter(ctx);
  SystemClock clock;
  ctx.ui = &prompter;
  ctx.clock = &clock;
  try {
    ctx.pm.AppDir = fs::ApplicationDirectory();
  } catch (const RuntimeError&) {
    ctx.pm.AppDir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
  }

  frmEditor w(ctx);
  prompter.SetParent(&w);
  w.Load();
  w.show();
  return app.exec();
}
