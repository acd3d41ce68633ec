// Runs one real conversion of a directory, as the convert command does, in a
// process of its own, so that a test can kill it at any moment or measure
// its memory.
//   convert_child AUTOPATH APPDIR [FILTER]
// Prints "outcome N", then one line "message ..." per message box (line ends
// shown as "\r" and "\n").  The date is 1 July 1997.  With
// KORRIMO_CHILD_MEMORY_MIB=N in its environment, the process may take no
// more than N MiB of address space.
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "core/convert/convert_run.h"
#include "core/platform/clock.h"
#include "core/ui/prompter.h"

namespace {

std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// Answers every box with OK (or No to a question) and says what it showed.
class PrintingPrompter : public korrimo::Prompter {
 public:
  int MsgBox(const std::string& prompt, int style, const std::string&, const std::string&) override {
    std::printf("message %s\n", Escaped(prompt).c_str());
    std::fflush(stdout);
    return korrimo::IsYesNoStyle(style)
               ? korrimo::msg::kAnswerNo
               : korrimo::msg::kAnswerOk;
  }
  std::string InputBox(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::optional<std::string> FileDialog(korrimo::FileDialogAction, const korrimo::FileDialogOptions&) override {
    return std::nullopt;
  }
  void AutoPathDialog() override {
    std::printf("autopath\n");
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // "\n" as it is, not "\r\n"
#endif
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s AUTOPATH APPDIR [FILTER]\n", argv[0]);
    return 2;
  }
#ifndef _WIN32
  if (const char* mib = std::getenv("KORRIMO_CHILD_MEMORY_MIB")) {
    const rlim_t bytes = static_cast<rlim_t>(std::atoll(mib)) << 20;
    const struct rlimit limit {bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
  }
#endif
  korrimo::PostModule pm;
  pm.AutoPath = argv[1];
  pm.AppDir = argv[2];
  pm.FileFilter = argc > 3 ? argv[3] : "form*";
  pm.CrLf = "\r\n";
  pm.CurrentFile = "noname";
  korrimo::FixedClock clock;
  clock.SetDate(1997, 7, 1);
  PrintingPrompter ui;
  std::size_t shown = 0;
  const korrimo::ConvertOutcome outcome =
      korrimo::ConvertAndShow(pm, ui, clock, [&](const std::string& text) { shown = text.size(); });
  std::printf("outcome %d\nshown %zu\n", static_cast<int>(outcome), shown);
  return 0;
}
