// The settings file: key=value lines next to the executable.
//
// A setting line holds at least one "="; its key is the text before the first
// "=", its value everything after it.  Keys are compared exactly.  Lines
// without "=" carry nothing: the reader skips them and the writer drops them.
//
// The store only reads and writes: a failure is thrown as a RuntimeError,
// and what the user is told of it is its callers' (core/app/program_settings.h
// for the program).
#pragma once

#include <string>
#include <string_view>

#include "core/platform/errors.h"
#include "core/settings/settings_text.h"

namespace korrimo {

inline constexpr const char* kSettingsFileName = "korrimo.ini";
inline constexpr const char* kSettingsTempName = "tifile.txt";
// The file filter of a first start, and of a start without a settings file.
inline constexpr const char* kDefaultFileFilter = "form*";

// The settings file was missing and could not be made with the default
// contents (the failure of that write).
class SettingsNotCreated : public RuntimeError {
 public:
  explicit SettingsNotCreated(const RuntimeError& e) : RuntimeError(e) {}
};

// The settings file's text (as UTF-8, whatever encoding Notepad gave the
// file), read once for all its keys, with the lines that cannot be read
// (each bad unit stands as U+FFFD in the text).  A missing file is first
// created with the default contents, appDir as its path; a failure to create
// it throws SettingsNotCreated, a failure to read RuntimeError.
SettingsText ReadSettingsFile(const std::string& file, const std::string& appDir);

// Replaces the value of every line of key (a key that no line holds is not
// added), dropping lines without "=".  One writer at a time, among all
// processes: the file is read, changed and replaced under a lock.  The new
// file is written to "tifile.txt" beside it, synced, and renamed over it, so
// that a failure at any step leaves the old file whole.  The file is written
// back in the encoding it had (see settings_text.h).  Gives the file as it
// was read: when some of its lines cannot be read (unreadable), the file is
// left as it is, since those lines would not be written back as they stand.
// A value with a line break, or a failure, throws RuntimeError and the file
// keeps what it held.  A missing file is first created with the default
// contents; a failure to create it throws SettingsNotCreated.
SettingsText StoreSetting(const std::string& file, const std::string& appDir, const std::string& key,
                          const std::string& value);

// The message box text of a failure with the settings file: "pull@err=" and
// the code.
std::string SettingsErrorText(int code);

// The value of key in the text of a settings file ("" when no line holds it).
std::string FindSetting(std::string_view text, std::string_view key);
// The text of a settings file after every line of key took the new value.
std::string RewriteSettings(std::string_view text, std::string_view key, std::string_view value);

// Creates the default file: "[settings]", "path=" and the application
// directory appDir, "filter=form*"; a file that stands at the name meanwhile
// (made by another instance) is left as it is.  A failure throws
// RuntimeError.
void WriteDefaultSettings(const std::string& appDir, const std::string& file);

}  // namespace korrimo
