// The settings file as the program uses it: the store's reads and writes
// (core/settings/settings.h) with their failures told through the prompter,
// in the words the user sees.
#pragma once

#include <optional>
#include <string>

#include "core/settings/settings.h"
#include "core/ui/prompter.h"

namespace korrimo {

// The settings file's text, read once for all its keys; nothing when a
// failure was told ("pull@err=" and the code, with the file and the cause
// below it).  Lines that cannot be read are named in a message, and the rest
// is read.  A missing file is first created with the default contents, appDir
// as its path; SettingsNotCreated passes to the caller.
std::optional<std::string> ReadSettingsText(const std::string& appDir, Prompter& ui, const std::string& file);

// The value of key, or the empty text when no line holds it or a failure was
// told, as ReadSettingsText.
std::string ReadSetting(const std::string& appDir, Prompter& ui, const std::string& file, const std::string& key);

// Stores value under key (StoreSetting); a failure is told as "pull@err=" and
// the code, and lines that cannot be read by their numbers, the file keeping
// what it held.  SettingsNotCreated passes to the caller.
void WriteSetting(const std::string& appDir, Prompter& ui, const std::string& file, const std::string& key,
                  const std::string& value);

// What a message says of the lines of a settings file that cannot be read:
// "line 3 of the settings file cannot be read", and why ("The line is no
// text in the system's code page.").  For a text with unreadable lines.
std::string UnreadableSettingsPrompt(const SettingsText& decoded);
std::string UnreadableSettingsCause(const SettingsText& decoded);

}  // namespace korrimo
