// The settings file: key=value lines next to the executable.
//
// A setting line holds at least one "="; its key is the text before the first
// "=", its value everything after it.  Keys are compared exactly.  Lines
// without "=" carry nothing: the reader skips them and the writer drops them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app/post_module.h"
#include "core/ui/prompter.h"

namespace korrimo {

inline constexpr const char* kSettingsFileName = "korrimo.ini";
inline constexpr const char* kSettingsTempName = "tifile.txt";
// The file filter of a first start, and of a start without a settings file.
inline constexpr const char* kDefaultFileFilter = "form*";

// The settings file's text (as UTF-8, whatever encoding Notepad gave the
// file), read once for all its keys; nothing when a failure was reported
// ("pull@err=" and the code, with the file and the cause below it).  Lines
// that cannot be read are named in a message.  A missing file is first created with the default
// contents; a failure to create it passes to the caller.
std::optional<std::string> ReadSettingsText(PostModule& pm, Prompter& ui, const std::string& file);

// The value of key, or the empty text when no line holds it or a failure was
// reported ("pull@err=" and the code).  A missing file is first created with
// the default contents.  A failure to create it passes to the caller.
std::string ReadSetting(PostModule& pm, Prompter& ui, const std::string& file, const std::string& key);

// Replaces the value of every line of key (a key that no line holds is not
// added), dropping lines without "=".  One writer at a time, among all
// processes: the file is read, changed and replaced under a lock.  The new
// file is written to "tifile.txt" beside it, synced, and renamed over it, so
// that a failure at any step leaves the old file whole; failures are
// reported as "pull@err=" and the code, and a line that cannot be read
// keeps the file as it is, said by its number.  The file is written back in
// the encoding it had (see settings_text.h).  A missing file is first
// created with the default contents; a failure to create it passes to the
// caller.
void WriteSetting(PostModule& pm, Prompter& ui, const std::string& file, const std::string& key,
                  const std::string& value);

// The value of key in the text of a settings file ("" when no line holds it).
std::string FindSetting(std::string_view text, std::string_view key);
// The text of a settings file after every line of key took the new value.
std::string RewriteSettings(std::string_view text, std::string_view key, std::string_view value);

// Creates the default file: "[settings]", "path=" and the application
// directory, "filter=form*"; a file that stands at the name meanwhile (made
// by another instance) is left as it is.
void WriteDefaultSettings(PostModule& pm, const std::string& file);

}  // namespace korrimo
