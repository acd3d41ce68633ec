// The collector's whole command: options, where the formposts go, the
// sources of mail, one line per message on standard error, the exit code.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "core/app/program_folders.h"

namespace korrimo::collect {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 64;     // EX_USAGE: the options are wrong
inline constexpr int kExitTempFail = 75;  // EX_TEMPFAIL: keep the mail, try again later

// How long the collector waits for another collector's lock, or for the
// locks on an mbox that a mail program holds, before it gives up with 75.
inline constexpr std::chrono::milliseconds kLockWait{60000};

// The header --filter adds to a message it took formposts from, with their
// number: "X-Korrimo-Collected: 2".
inline constexpr const char* kCollectedHeader = "X-Korrimo-Collected";

// Where the collector runs: its executable's folder (which decides where
// korrimo.ini and the memory file are), the environment of the per-user
// folders, the descriptors the message comes from and goes to, and where to
// report.
struct CollectContext {
  std::string programDir;
  FolderEnvironment folders;
  int input = 0;
  std::ostream* out = nullptr;  // --help
  std::ostream* err = nullptr;  // one line per message, and failures
  int output = 1;               // the message passed on by --filter
  std::string tmpDir;           // where a message on a pipe is kept meanwhile ("" for /tmp)
  std::chrono::milliseconds lockWait = kLockWait;
};

// Runs the command with the arguments after the program name; gives the
// exit code.
int RunCollect(const std::vector<std::string>& args, const CollectContext& context);

// The text --help prints.
std::string UsageText();

}  // namespace korrimo::collect
