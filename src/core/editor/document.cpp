#include "core/editor/document.h"

#include <cstdint>
#include <cstdlib>

#include "core/platform/codec.h"
#include "core/platform/errors.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"
#include "core/platform/line_cursor.h"
#include "core/platform/paths.h"

namespace korrimo::editor {
namespace {

// Every byte of a file gives the text area at least one character for each
// three bytes (a three-byte UTF-8 sequence is one character, a line end of
// one or two bytes is two), so a larger file is too long whatever it holds.
constexpr std::int64_t kMaxDocumentBytes = 3 * static_cast<std::int64_t>(kMaxDocumentChars);

}  // namespace

LoadedDocument ParseDocument(std::string_view bytes) {
  LoadedDocument doc;
  doc.text.reserve(bytes.size() + bytes.size() / 8 + 2);
  bool loneLf = false;
  bool crLf = false;
  fs::LineCursor lines(bytes);
  std::string_view line;
  while (lines.Next(line)) {
    doc.text.append(line);
    doc.text.append("\r\n");
    doc.characters += DisplayLength(line) + 2;
    std::string_view end = lines.LastLineEnd();
    if (end == "\n") loneLf = true;
    if (end == "\r\n") crLf = true;
  }
  doc.lineEnd = loneLf && !crLf ? LineEnd::kLf : LineEnd::kCrLf;
  return doc;
}

std::string DocumentFileBytes(std::string_view text, LineEnd lineEnd) {
  std::string out;
  out.reserve(text.size() + 2);
  if (lineEnd == LineEnd::kLf) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      out.push_back(text[i]);
    }
  } else {
    out.assign(text);
  }
  const bool endsWithLineEnd = text.size() >= 2 && text.substr(text.size() - 2) == "\r\n";
  if (!text.empty() && !endsWithLineEnd) out.append(lineEnd == LineEnd::kLf ? "\n" : "\r\n");
  return out;
}

bool ReadDocument(const std::string& name, LoadedDocument& doc, std::string* bytes) {
  if (name.empty()) throw RuntimeError(err::kBadFileName, "empty file name");
  if (fs::TargetStamp(name).size > kMaxDocumentBytes) return false;
  // A device or a pipe has no size to test and may never end.
  if (!fs::FileExists(name)) throw RuntimeError(err::kPathFileAccess, name);
  // The change time is taken before the read: a change between the two is
  // taken for one since the load, never the other way round.
  const std::int64_t changed = fs::ChangeTime(name);
  fs::FileStamp stamp;
  std::string read = fs::ReadFile(name, &stamp);
  LoadedDocument loaded = ParseDocument(read);
  if (loaded.characters > kMaxDocumentChars) return false;
  loaded.stamp = stamp;
  loaded.changed_ns = changed;
  doc = std::move(loaded);
  if (bytes) *bytes = std::move(read);
  return true;
}

DocumentOrigin WriteDocumentFile(const std::string& name, std::string_view bytes) {
  fs::SaveFile(name, bytes);
  DocumentOrigin written{name, fs::TargetStamp(name)};
  written.changed_ns = fs::ChangeTime(name);
  return written;
}

bool ChangedOnDisk(const std::string& name, const DocumentOrigin& origin) {
  if (origin.name.empty() || name != origin.name) return false;
  try {
    return !(fs::TargetStamp(name) == origin.stamp) || fs::ChangeTime(name) != origin.changed_ns;
  } catch (const RuntimeError& e) {
    if (e.code() == err::kFileNotFound) return true;
    throw;
  }
}

namespace {

// Keeps the copies that are not the bytes of the file they were written for
// (or whose file is gone), and removes the others, and those that are empty
// (a save cut short before its first write): they hold nothing to lose.
std::vector<fs::SaveCopy> KeepUnseen(std::vector<fs::SaveCopy> copies) {
  std::vector<fs::SaveCopy> unseen;
  for (fs::SaveCopy& c : copies) {
    try {
      const std::string bytes = fs::ReadFile(c.path);
      if (bytes.empty() || (fs::FileExists(c.document) && bytes == fs::ReadFile(c.document))) {
        fs::DeleteFile(c.path);
        continue;
      }
    } catch (const RuntimeError&) {
      // Told of as it stands.
    }
    unseen.push_back(std::move(c));
  }
  return unseen;
}

}  // namespace

std::vector<fs::SaveCopy> InterruptedSaves(const std::string& name) {
  try {
    return KeepUnseen(fs::SaveCopiesIn(fs::DirName(name), fs::BaseName(name)));
  } catch (const RuntimeError&) {
    return {};
  }
}

std::vector<fs::SaveCopy> InterruptedSavesIn(const std::string& dir) {
  try {
    return KeepUnseen(fs::SaveCopiesIn(dir));
  } catch (const RuntimeError&) {
    return {};
  }
}

}  // namespace korrimo::editor
