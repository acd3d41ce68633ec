// korrimo-export: writes the records of korrimo's digests as CSV.  The work
// is in the core library (core/export); this is its start.
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <signal.h>
#endif

#include "core/export/export_run.h"
#include "core/platform/errors.h"
#include "core/platform/paths.h"
#ifdef _WIN32
#include "core/platform/wide_text.h"
#endif

namespace {

int Run(std::vector<std::string> args) {
  using namespace korrimo;
  exporter::ExportContext context;
  context.folders = FolderEnvironment::FromProcess();
  context.out = &std::cout;
  context.err = &std::cerr;
  try {
    context.programDir = fs::ApplicationDirectory();
  } catch (const RuntimeError& e) {
    std::cerr << "korrimo-export: " << e.what() << "\n";
    return exporter::kExitNoInput;
  }
  return exporter::RunExport(args, context);
}

}  // namespace

#ifdef _WIN32
// The arguments as the system has them (UTF-16), so that any file name
// arrives whole; the CSV goes out byte for byte, without a text mode's
// line-end translation.
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(korrimo::Utf8FromWide(argv[i]));
  return Run(std::move(args));
}
#else
int main(int argc, char** argv) {
  // A reader that goes away is a failed write (exit 74), not a silent death.
  ::signal(SIGPIPE, SIG_IGN);
  return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
