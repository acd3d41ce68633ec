#include "core/settings/settings.h"

#include <optional>
#include <string_view>

#include "core/platform/errors.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_writing.h"
#include "core/platform/line_cursor.h"

namespace korrimo {
namespace {

constexpr const char* kReadAdvice =
    "The program goes on without the file's settings. Check that you may read the file; until then the auto-path "
    "(Auto \u25B8 formpost dir ..., Ctrl+D) and the file filter (Ctrl+F) cannot be kept.";
constexpr const char* kWriteAdvice = "The setting was not stored; the file keeps what it held.";

void ReportFailure(Prompter& ui, const RuntimeError& e, const std::string& file, const char* advice) {
  ui.MsgBox(SettingsErrorText(e.code()), msg::kOk, {}, DetailText(file, CauseSentence(e), advice));
}

// The file's contents, or nothing when it does not exist.  Other failures throw.
std::optional<std::string> ReadIfPresent(const std::string& file) {
  try {
    // A FIFO or a device in its place is refused without waiting on it.
    return fs::ReadFile(file);
  } catch (const RuntimeError& e) {
    if (e.code() == err::kFileNotFound) return std::nullopt;
    throw;
  }
}

// Reads the settings file, creating the default file first when there is
// none.  A failure to read is reported here and gives nothing; a failure to
// create the default file passes to the caller.
std::optional<std::string> LoadSettings(PostModule& pm, Prompter& ui, const std::string& file,
                                        const char* advice = kReadAdvice) {
  for (int attempt = 0;; ++attempt) {
    try {
      if (auto text = ReadIfPresent(file)) return text;
      if (attempt > 0) throw RuntimeError(err::kFileNotFound, file);
    } catch (const RuntimeError& e) {
      ReportFailure(ui, e, file, advice);
      return std::nullopt;
    }
    WriteDefaultSettings(pm, file);
  }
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

std::optional<std::string> ReadSettingsText(PostModule& pm, Prompter& ui, const std::string& file) {
  return LoadSettings(pm, ui, file);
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

std::string ReadSetting(PostModule& pm, Prompter& ui, const std::string& file, const std::string& key) {
  std::optional<std::string> text = LoadSettings(pm, ui, file);
  return text ? FindSetting(*text, key) : std::string();
}

void WriteSetting(PostModule& pm, Prompter& ui, const std::string& file, const std::string& key,
                  const std::string& value) {
  std::optional<std::string> text = LoadSettings(pm, ui, file, kWriteAdvice);
  if (!text) return;
  try {
    // A line break in the value would end its line early and make the rest
    // a line of its own, perhaps of another key.
    if (value.find_first_of("\r\n") != std::string::npos) throw RuntimeError(err::kInvalidArgument, key);
    std::string out = RewriteSettings(*text, key, value);
    fs::SaveFile(file, out, kSettingsTempName);
  } catch (const RuntimeError& e) {
    ReportFailure(ui, e, file, kWriteAdvice);
  }
}

void WriteDefaultSettings(PostModule& pm, const std::string& file) {
  std::string out = "[settings]\r\npath=" + pm.AppDir + "\r\nfilter=" + kDefaultFileFilter + "\r\n";
  fs::SaveFile(file, out, kSettingsTempName);
}

}  // namespace korrimo
