/*
 * Puts the prompter between the settings store and its callers: a RuntimeError from the store
 * becomes a message box, and the caller gets an empty result or simply returns. Reads and writes
 * both receive the store's decoded text with the numbers of its unreadable lines, which are told
 * before the call ends. SettingsNotCreated alone is rethrown without a message. Nothing is kept
 * between calls, so each one goes to the store again.
 */
#include "core/app/program_settings.h"

#include <utility>

#include "core/platform/errors.h"

namespace korrimo {
namespace {

std::string ReadAdvice(const Prompter& ui) {
  return "The program goes on without the file's settings. Check that you may read the file; until then the "
         "auto-path (" +
         ui.MenuPathAndShortcut("Auto", "formpost dir ...", MenuCommand::kAutoDir) + ") and the file filter" +
         ui.ShortcutHint(MenuCommand::kFileFilter) + " cannot be kept.";
}
constexpr const char* kWriteAdvice = "The setting was not stored; the file keeps what it held.";
std::string UnreadableReadAdvice(const Prompter& ui) {
  return "The program goes on without what that line holds. Open the file in Notepad and save it again, or set the "
         "auto-path" +
         ui.ShortcutHint(MenuCommand::kAutoDir) + " and the file filter" + ui.ShortcutHint(MenuCommand::kFileFilter) +
         " anew.";
}

void TellFailure(Prompter& ui, const RuntimeError& e, const std::string& file, const std::string& advice) {
  ui.MsgBox(SettingsErrorText(e.code()), msg::kOk, {}, DetailText(file, CauseSentence(e), advice));
}

// Names the lines of the file that are no text, when there are any.
void TellUnreadable(Prompter& ui, const SettingsText& decoded, const std::string& file, const std::string& advice) {
  // An empty list must stop here, since the prompt below would otherwise speak of "lines" and name
  // none.
  if (decoded.unreadable.empty()) return;
  ui.MsgBox(UnreadableSettingsPrompt(decoded), msg::kOk, {}, DetailText(file, UnreadableSettingsCause(decoded), advice));
}

}  // namespace

std::string UnreadableSettingsPrompt(const SettingsText& decoded) {
  std::string lines;
  for (std::size_t i = 0; i < decoded.unreadable.size(); ++i)
    lines += (i == 0 ? "" : i + 1 == decoded.unreadable.size() ? " and " : ", ") + std::to_string(decoded.unreadable[i]);
  return std::string(decoded.unreadable.size() == 1 ? "line " : "lines ") + lines + " of the settings file cannot be read";
}

std::string UnreadableSettingsCause(const SettingsText& decoded) {
  // Both UTF-16 byte orders share one wording; any encoding not tested here gets the code page
  // one.
  const char* cause = decoded.encoding == SettingsEncoding::kUtf16Le || decoded.encoding == SettingsEncoding::kUtf16Be
                          ? "is no UTF-16 text (half of a character, or an odd byte at the end)."
                      : decoded.encoding == SettingsEncoding::kUtf8Bom ? "is no UTF-8 text, as the file's mark says it is."
                                                                       : "is no text in the system's code page.";
  return std::string(decoded.unreadable.size() == 1 ? "The line " : "The lines ") + cause;
}

std::optional<std::string> ReadSettingsText(const std::string& appDir, Prompter& ui, const std::string& file) {
  try {
    SettingsText decoded = ReadSettingsFile(file, appDir);
    TellUnreadable(ui, decoded, file, UnreadableReadAdvice(ui));
    // A member of a local is not moved implicitly; without the move the text would be copied.
    return std::move(decoded.text);
  } catch (const SettingsNotCreated&) {
    throw;
  } catch (const RuntimeError& e) {
    TellFailure(ui, e, file, ReadAdvice(ui));
    return std::nullopt;
  }
}

// Every call may show its messages again, so several keys are better looked up in one
// ReadSettingsText result.
std::string ReadSetting(const std::string& appDir, Prompter& ui, const std::string& file, const std::string& key) {
  const std::optional<std::string> text = ReadSettingsText(appDir, ui, file);
  return text ? FindSetting(*text, key) : std::string();
}

void WriteSetting(const std::string& appDir, Prompter& ui, const std::string& file, const std::string& key,
                  const std::string& value) {
  try {
    // StoreSetting runs first, as the argument; unreadable lines in its result mean the user is
    // told that nothing was stored.
    TellUnreadable(ui, StoreSetting(file, appDir, key, value), file, kWriteAdvice);
  } catch (const SettingsNotCreated&) {
    throw;
  } catch (const RuntimeError& e) {
    TellFailure(ui, e, file, kWriteAdvice);
  }
}

}  // namespace korrimo
