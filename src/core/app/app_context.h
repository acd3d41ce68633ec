// What the commands and windows share: the program's state and the services
// they reach it through.  Owned by main() (or by a test), handed to every
// window and command.
#pragma once

#include <optional>

#include "core/app/post_module.h"
#include "core/app/program_folders.h"
#include "core/platform/clock.h"
#include "core/ui/prompter.h"

namespace korrimo {

struct AppContext {
  PostModule pm;
  Prompter* ui = nullptr;
  const Clock* clock = nullptr;
  // The program's folders as main() resolved them; without them (tests)
  // start-up keeps its settings in AppDir.
  std::optional<ProgramFolders> folders;
};

}  // namespace korrimo
