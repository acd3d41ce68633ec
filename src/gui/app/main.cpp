// Starts the program: the application, its services and the main window.
#include <QApplication>
#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/app/start_up.h"
#include "core/convert/convert_run.h"
#include "core/editor/document_commands.h"
#include "core/platform/errors.h"
#include "core/platform/paths.h"
#include "gui/app/frm_editor.h"
#include "gui/dialogs/qt_prompter.h"
#include "gui/platform/display_probe.h"
#include "gui/platform/program_icon.h"

int main(int argc, char* argv[]) {
  using namespace korrimo;
  // First, before any thread starts (the window system's among them).
  ReserveDescriptorsForRuns();
  // Qt aborts when no window system it tries answers: the display is chosen
  // and asked first, and a start without one ends with a plain message.
  const DisplayChoice display = ChooseDisplayForQt();
  if (display.platform.empty()) {
    std::fprintf(stderr,
                 "korrimo: no display to show its window on; start it under a virtual one with: xvfb-run -a %s\n%s\n",
                 argv[0], display.problems.c_str());
    return 2;
  }
  QApplication app(argc, argv);
  RestoreDisplayEnvironment();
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
  const std::optional<std::string> programDir = ProgramDirectoryOrTell(prompter);
  if (!programDir) return 1;
  UseProgramFolders(ctx, *programDir);

  // The files given on the command line (or by the desktop's "Open with"),
  // named in full before start-up makes the program's folder current.  Qt
  // has taken its own options out of argv.
  const std::vector<std::string> files = CommandLineFiles(std::vector<std::string>(argv + 1, argv + argc));

  frmEditor w(ctx);
  prompter.SetParent(&w);
  w.Load();
  w.show();
  OpenFromCommandLine(ctx, w, files);
  return app.exec();
}
