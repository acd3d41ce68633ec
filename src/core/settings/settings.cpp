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

std::string ReadAdvice(const Prompter& ui) {
  return "The program goes on without the file's settings. Check that you may read the file; until then the "
         "auto-path (" +
         ui.MenuPath("Auto", "formpost dir ...") + ", Ctrl+D) and the file filter (Ctrl+F) cannot be kept.";
}
constexpr const char* kWriteAdvice = "The setting was not stored; the file keeps what it held.";
constexpr const char* kUnreadableReadAdvice =
    "The program goes on without what that line holds. Open the file in Notepad and save it again, or set the "
    "auto-path (Ctrl+D) and the file filter (Ctrl+F) anew.";

void ReportFailure(Prompter& ui, const RuntimeError& e, const std::string& file, const std::string& advice) {
  ui.MsgBox("pull@err=" + std::to_string(e.code()), msg::kOk, {}, DetailText(file, CauseSentence(e), advice));
}

// Names the lines of the file that are no text; true when there are any.
bool ReportUnreadable(Prompter& ui, const SettingsText& decoded, const std::string& file, const char* advice) {
  if (decoded.unreadable.empty()) return false;
  std::string lines;
  for (std::size_t i = 0; i < decoded.unreadable.size(); ++i)
    lines += (i == 0 ? "" : i + 1 == decoded.unreadable.size() ? " and " : ", ") + std::to_string(decoded.unreadable[i]);
  const bool one = decoded.unreadable.size() == 1;
  const char* cause = decoded.encoding == SettingsEncoding::kUtf16Le || decoded.encoding == SettingsEncoding::kUtf16Be
                          ? "is no UTF-16 text (half of a character, or an odd byte at the end)."
                      : decoded.encoding == SettingsEncoding::kUtf8Bom ? "is no UTF-8 text, as the file's mark says it is."
                                                                       : "is no text in the system's code page.";
  ui.MsgBox(std::string(one ? "line " : "lines ") + lines + " of the settings file cannot be read", msg::kOk, {},
            DetailText(file, std::string(one ? "The line " : "The lines ") + cause, advice));
  return true;
}

// A file that is not the settings file's kind (a folder, a named pipe, a
// device where it belongs, or where a link at its name leads) is refused
// without waiting on it.
void RefuseIfNoFile(const std::string& file) {
  const fs::EntryFacts facts = fs::LookAtTarget(file);
  if (facts.kind == fs::EntryFacts::Kind::kMissing || facts.kind == fs::EntryFacts::Kind::kRegular) return;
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

// Reads the settings file, creating the default file first when there is
// none.  A failure to read is reported here and gives nothing; a failure to
// create the default file passes to the caller.
std::optional<SettingsText> LoadSettings(PostModule& pm, Prompter& ui, const std::string& file) {
  for (int attempt = 0;; ++attempt) {
    try {
      if (auto bytes = ReadIfPresent(file)) {
        SettingsText decoded = DecodeSettings(*bytes);
        ReportUnreadable(ui, decoded, file, kUnreadableReadAdvice);
        return decoded;
      }
      if (attempt > 1) throw RuntimeError(err::kFileNotFound, file);
    } catch (const RuntimeError& e) {
      ReportFailure(ui, e, file, ReadAdvice(ui));
      return std::nullopt;
    }
    WriteDefaultSettings(pm, file);
  }
}

}  // namespace

std::optional<std::string> ReadSettingsText(PostModule& pm, Prompter& ui, const std::string& file) {
  std::optional<SettingsText> decoded = LoadSettings(pm, ui, file);
  if (!decoded) return std::nullopt;
  return std::move(decoded->text);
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
  std::optional<SettingsText> decoded = LoadSettings(pm, ui, file);
  return decoded ? FindSetting(decoded->text, key) : std::string();
}

void WriteSetting(PostModule& pm, Prompter& ui, const std::string& file, const std::string& key,
                  const std::string& value) {
  // A line break in the value would end its line early and make the rest
  // a line of its own, perhaps of another key.
  if (value.find_first_of("\r\n") != std::string::npos) {
    ReportFailure(ui, RuntimeError(err::kInvalidArgument, key), file, kWriteAdvice);
    return;
  }
  for (int attempt = 0;; ++attempt) {
    bool missing = false;
    try {
      RefuseIfNoFile(file);
      missing = fs::LookAtTarget(file).kind == fs::EntryFacts::Kind::kMissing;
    } catch (const RuntimeError& e) {
      ReportFailure(ui, e, file, kWriteAdvice);
      return;
    }
    // (A failure to create it passes to the caller.)
    if (missing) WriteDefaultSettings(pm, file);
    try {
      // Read, changed and replaced by one writer at a time: another
      // instance saving at the same moment waits, then reads what this one
      // wrote, so that neither change is lost and the fixed temporary name
      // is never another writer's.
      fs::FileUpdateLock lock(file);
      RefuseIfNoFile(file);
      const SettingsText decoded = DecodeSettings(fs::ReadFile(file));
      // A line that cannot be read would not be written back as it stands.
      if (ReportUnreadable(ui, decoded, file, kWriteAdvice)) return;
      fs::SaveFile(file, EncodeSettings(RewriteSettings(decoded.text, key, value), decoded.encoding), kSettingsTempName);
      return;
    } catch (const RuntimeError& e) {
      // Removed meanwhile: made anew with the defaults, then written.
      if (e.code() == err::kFileNotFound && attempt < 2) continue;
      ReportFailure(ui, e, file, kWriteAdvice);
      return;
    }
  }
}

void WriteDefaultSettings(PostModule& pm, const std::string& file) {
  // Made whole under its name, never over a file that another instance
  // made meanwhile (whose settings would be lost).
  std::string out = "[settings]\r\npath=" + pm.AppDir + "\r\nfilter=" + kDefaultFileFilter + "\r\n";
  fs::CreateNewFile(file, out);
}

}  // namespace korrimo
