// The digest that the Linux program makes of a folder of formposts, for the
// Windows program's tests to compare theirs with: the core's convert command
// over DIR (filter "form*", DIR standing for the program's folder too), on
// the given date, with the user's locale as the program sets it.  Prints the
// digest's name.  Any message the run would show ends it with status 1.
//   korrimo-linux-digest DIR YEAR MONTH DAY
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/convert/convert_run.h"

namespace {

class NoQuestions : public korrimo::Prompter {
 public:
  int MsgBox(const std::string& prompt, int, const std::string&, const std::string& detail) override {
    std::fprintf(stderr, "korrimo-linux-digest: the run said: %s %s\n", prompt.c_str(), detail.c_str());
    said = true;
    return korrimo::msg::kAnswerNo;
  }
  std::string InputBox(const std::string& prompt, const std::string&, const std::string&) override {
    return MsgBox(prompt, 0, {}, {}), std::string();
  }
  std::optional<std::string> FileDialog(korrimo::FileDialogAction, const korrimo::FileDialogOptions&) override {
    MsgBox("a file dialog", 0, {}, {});
    return std::nullopt;
  }
  void AutoPathDialog() override { MsgBox("the auto-path dialog", 0, {}, {}); }
  bool said = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: korrimo-linux-digest DIR YEAR MONTH DAY\n");
    return 2;
  }
  std::setlocale(LC_ALL, "");
  korrimo::PostModule pm;
  pm.AppDir = pm.AutoPath = argv[1];
  pm.FileFilter = "form*";
  pm.CrLf = "\r\n";
  pm.CurrentFile = "noname";
  korrimo::FixedClock clock;
  clock.SetDate(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  NoQuestions ui;
  const auto outcome = korrimo::ConvertAndShow(pm, ui, clock, [](const std::string&) {});
  if (outcome != korrimo::ConvertOutcome::kShown || ui.said) return 1;
  std::printf("%s\n", pm.DigestFile.c_str());
  return 0;
}
