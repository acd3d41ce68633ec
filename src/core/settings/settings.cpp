#include "core/settings/settings.h"

#include <optional>
#include <string_view>

#include "core/platform/errors.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_writing.h"
#include "core/platform/file_facts.h"
#include "core/platform/line_cursor.h"
#include "core/settings/settings_text.h"

namespace korrimo {
namespace {

// A file that is not the settings file's kind (a folder, a named pipe, a
// device where it belongs, or where a link at its name leads) is refused
// without waiting on it.  False when there is nothing at the name.
bool RefuseIfNoFile(const std::string& file) {
  const fs::EntryFacts facts = fs::FactsOfTarget(file);
  if (facts.kind == fs::EntryFacts::Kind::kMissing) return false;
  if (facts.kind == fs::EntryFacts::Kind::kRegular) return true;
  throw RuntimeError(err::kPathFileAccess, file, "it " + fs::NotOwnRegularFile(facts) + ", not a settings file");
}

// The file's contents, or nothing when it does not exist.  Other failures throw.
std::optional<std::string> ReadIfPresent(const std::string& file) {
  try {
    RefuseIfNoFile(file);
    return fs::ReadFile(file);
  } catch (const RuntimeError& e) {
    if (e.code() == err::kFileNotFound) return std::nullopt;
    throw;
  }
}

// The default file made where there was none; its failure is told apart
// from the failures of reading and writing.
void CreateDefaultSettings(const std::string& appDir, const std::string& file) {
  try {
    WriteDefaultSettings(appDir, file);
  } catch (const RuntimeError& e) {
    throw SettingsNotCreated(e);
  }
}

// Reads, changes and replaces the file as one writer at a time: another
// instance saving at the same moment waits, then reads what this one wrote,
// so that neither change is lost and the fixed temporary name is never
// another writer's.  Every look at the file is made under the lock, as a
// look opens the file for a moment and on Windows a file that is open
// cannot be replaced by the other writer.  Gives the file as it was read;
// nothing, with nothing done, when there is no file.
std::optional<SettingsText> UpdateLocked(const std::string& file, const std::string& key, const std::string& value) {
  std::optional<fs::FileUpdateLock> lock;
  try {
    lock.emplace(file);
  } catch (const RuntimeError&) {
    // Nothing was locked: what stands at the name says why.
    if (!RefuseIfNoFile(file)) return std::nullopt;
    throw;
  }
  RefuseIfNoFile(file);
  SettingsText decoded = DecodeSettings(fs::ReadFile(file));
  // A line that cannot be read would not be written back as it stands.
  if (decoded.unreadable.empty())
    fs::SaveFile(file, EncodeSettings(RewriteSettings(decoded.text, key, value), decoded.encoding), kSettingsTempName);
  return decoded;
}

}  // namespace

std::string SettingsErrorText(int code) {
  // Appended rather than "pull@err=" + std::to_string(code): i686 GCC 12 at
  // -O3 reports a false -Wrestrict overlap in the string that operator+
  // builds from a literal and a temporary.
  std::string text = "pull@err=";
  text += std::to_string(code);
  return text;
}

SettingsText ReadSettingsFile(const std::string& file, const std::string& appDir) {
  for (int attempt = 0;; ++attempt) {
    if (auto bytes = ReadIfPresent(file)) return DecodeSettings(*bytes);
    if (attempt > 1) throw RuntimeError(err::kFileNotFound, file);
    CreateDefaultSettings(appDir, file);
  }
}

std::string FindSetting(std::string_view text, std::string_view key) {
  fs::LineCursor lines(text);
  std::string_view line;
  while (lines.Next(line)) {
    auto eq = line.find('=');
    if (eq != std::string_view::npos && line.substr(0, eq) == key) return std::string(line.substr(eq + 1));
  }
  return {};
}

std::string RewriteSettings(std::string_view text, std::string_view key, std::string_view value) {
  std::string out;
  out.reserve(text.size() + value.size() + key.size() + 4);
  fs::LineCursor lines(text);
  std::string_view line;
  while (lines.Next(line)) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (line.substr(0, eq) == key) {
      out.append(key).append("=").append(value);
    } else {
      out.append(line);
    }
    out.append("\r\n");
  }
  return out;
}

SettingsText StoreSetting(const std::string& file, const std::string& appDir, const std::string& key,
                          const std::string& value) {
  // A line break in the value would end its line early and make the rest
  // a line of its own, perhaps of another key.
  if (value.find_first_of("\r\n") != std::string::npos) throw RuntimeError(err::kInvalidArgument, key);
  for (int attempt = 0;; ++attempt) {
    try {
      if (std::optional<SettingsText> decoded = UpdateLocked(file, key, value)) return std::move(*decoded);
      if (attempt > 2) throw RuntimeError(err::kFileNotFound, file);
    } catch (const RuntimeError& e) {
      // Removed meanwhile: made anew with the defaults, then written.
      if (e.code() != err::kFileNotFound || attempt > 2) throw;
    }
    // (A failure to create it passes to the caller.)
    CreateDefaultSettings(appDir, file);
  }
}

void WriteDefaultSettings(const std::string& appDir, const std::string& file) {
  // Made whole under its name, never over a file that another instance
  // made meanwhile (whose settings would be lost).
  std::string out = "[settings]\r\npath=" + appDir + "\r\nfilter=" + kDefaultFileFilter + "\r\n";
  fs::CreateNewFile(file, out);
}

}  // namespace korrimo
