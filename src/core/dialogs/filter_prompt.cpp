#include "core/dialogs/filter_prompt.h"

#include <string>

#include "core/app/post_module.h"
#include "core/app/program_settings.h"
#include "core/platform/errors.h"
#include "core/ui/prompter.h"

namespace korrimo {

void FileFilterPrompt(PostModule& pm, Prompter& ui) {
  std::string answer = ui.InputBox("Enter new filefilter", "Select Filter", pm.FileFilter);
  // An empty answer, typed or from cancelling, changes nothing.
  if (answer.empty()) return;
  // The pattern is taken exactly as typed, blanks included.
  pm.FileFilter = answer;
  pm.File1.Pattern = pm.FileFilter;
  try {
    WriteSetting(pm.AppDir, ui, pm.IniPath, "filter", pm.FileFilter);
  } catch (const RuntimeError& e) {
    // The settings file was missing and could not be created again.  The new
    // filter holds for this session.
    ui.MsgBox("The file filter " + pm.FileFilter + " cannot be stored: the settings file " + pm.IniPath +
              " cannot be created: " + DescribeCode(e.code()) + " (" + std::to_string(e.code()) +
              "). The new filter is used until the program ends.");
  }
}

}  // namespace korrimo
