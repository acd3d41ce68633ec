// korrimo-collect: writes the form submissions found in mail into korrimo's
// auto-path.  The work is in the collect library; this is its start.
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "collect/collect.h"
#include "core/platform/errors.h"
#include "core/platform/paths.h"

int main(int argc, char** argv) {
  using namespace korrimo;
  collect::CollectContext context;
  context.folders = FolderEnvironment::FromProcess();
  context.input = 0;
  context.output = 1;
  if (const char* tmp = std::getenv("TMPDIR")) context.tmpDir = tmp;
  // A reader that goes away is a failed write (exit 75), not a silent death.
  ::signal(SIGPIPE, SIG_IGN);
  context.out = &std::cout;
  context.err = &std::cerr;
  try {
    context.programDir = fs::ApplicationDirectory();
  } catch (const RuntimeError& e) {
    std::cerr << "korrimo-collect: " << e.subject() << ": " << CauseSentence(e) << "\n";
    return collect::kExitTempFail;
  }
  return collect::RunCollect(std::vector<std::string>(argv + 1, argv + argc), context);
}
