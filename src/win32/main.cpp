// Starts the Windows program: its services and the main window.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "core/app/start_up.h"
#include "core/convert/convert_run.h"
#include "core/editor/document_commands.h"
#include "core/platform/errors.h"
#include "core/platform/paths.h"
#include "core/platform/wide_text.h"
#include "win32/frm_editor.h"
#include "win32/win_fits.h"
#include "win32/win_prompter.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  using namespace korrimo;
  // First, before any thread starts.
  ReserveDescriptorsForRuns();
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);

  win::AppContext ctx;
  ctx.instance = instance;
  win::WinPrompter prompter(ctx);
  SystemClock clock;
  ctx.ui = &prompter;
  ctx.clock = &clock;
  const std::optional<std::string> programDir = ProgramDirectoryOrTell(prompter);
  if (!programDir) return 1;
  // A portable installation keeps everything in the program's folder; one
  // under Program Files uses the user's own folders.
  UseProgramFolders(ctx, *programDir);

  // A file given on the command line (Open with, a drop on the program),
  // named in full before start-up makes the program's folder current.
  std::vector<std::string> args;
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 1; i < argc; ++i) args.push_back(Utf8FromWide(argv[i]));
    LocalFree(argv);
  }
  const std::vector<std::string> files = CommandLineFiles(args);

  win::frmEditor w(ctx);
  if (!w.Create(show)) return 1;
  // The tests' measure of what each window shows (korrimo-probe fits).
  win::AnswerFitsRequests(w.hwnd());
  OpenFromCommandLine(ctx, w, files);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    // The Find dialog's own keys (Tab, Enter, Esc) go to it.
    if (w.findDialog() && IsDialogMessageW(w.findDialog(), &m)) continue;
    // The menus' shortcuts go to their items, even while the text area has
    // the focus and would otherwise take the key for itself.
    if (TranslateAcceleratorW(w.hwnd(), w.accelerators(), &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return static_cast<int>(m.wParam);
}
