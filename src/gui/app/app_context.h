// What the windows share: the program's state and the services they reach it
// through.  Owned by main() (or by a test), handed to every window.
#pragma once

#include "app/post_module.h"
#include "platform/clock.h"
#include "platform/prompter.h"

namespace korrimo {

struct AppContext {
  PostModule pm;
  Prompter* ui = nullptr;
  const Clock* clock = nullptr;
};

}  // namespace korrimo
