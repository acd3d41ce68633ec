// What the file services decide, written once for every system over the
// primitives of files_system.h (files_posix.cpp, files_win.cpp): the path
// helpers, the file lookups, whole-file reads and tails, buffered writes and
// lines, the in-place write, the durable save and replace, unpredictable
// names, the last steps of a checked delete, the list of regular files, file
// dates.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/file_dates.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"
#include "core/platform/files_system.h"
#include "core/platform/leased_file.h"
#include "core/platform/paths.h"

namespace korrimo::fs {
namespace {

constexpr std::size_t kBufferLimit = 1 << 16;

// "C:" alone: a drive, relative to its current folder.
bool IsDriveAlone(const std::string& dir) { return kDrivePrefixes && dir.size() == 2 && dir[1] == ':'; }

}  // namespace

// ---- paths --------------------------------------------------------------

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (IsAbsolutePath(name) || (!name.empty() && IsPathSeparator(name.front()))) return name;
  if (dir.empty()) return name;
  if (IsPathSeparator(dir.back()) || IsDriveAlone(dir)) return dir + name;
  return dir + kPathSeparator + name;
}

std::string DirName(const std::string& path) {
  const std::size_t root = RootLength(path);
  std::size_t cut = path.size();
  while (cut > root && !IsPathSeparator(path[cut - 1])) --cut;
  if (cut <= root) return root > 0 ? path.substr(0, root) : ".";
  while (cut > root && IsPathSeparator(path[cut - 1])) --cut;
  return path.substr(0, std::max(cut, root));
}

std::string BaseName(const std::string& path) {
  std::size_t cut = path.size();
  while (cut > 0 && !IsPathSeparator(path[cut - 1]) && !(kDrivePrefixes && cut == 2 && path[1] == ':')) --cut;
  return path.substr(cut);
}

std::string ApplicationDirectory() { return DirName(sys::ProgramPath()); }

// ---- file facts ---------------------------------------------------------

bool FileExists(const std::string& name) {
  return !name.empty() && sys::LookAtName(name, true, false).kind == EntryFacts::Kind::kRegular;
}

bool IsRegularFileEntry(const std::string& name) {
  return !name.empty() && sys::LookAtName(name, false, false).kind == EntryFacts::Kind::kRegular;
}

bool IsSymbolicLink(const std::string& name) {
  return !name.empty() && sys::LookAtName(name, false, false).kind == EntryFacts::Kind::kLink;
}

EntryFacts LookAtEntry(const std::string& name) {
  return name.empty() ? EntryFacts{} : sys::LookAtName(name, false, true);
}

EntryFacts LookAtTarget(const std::string& name) {
  return name.empty() ? EntryFacts{} : sys::LookAtName(name, true, true);
}

std::string NotOwnRegularFile(const EntryFacts& facts) {
  switch (facts.kind) {
    case EntryFacts::Kind::kMissing: return {};
    case EntryFacts::Kind::kRegular: return facts.mine ? std::string() : "belongs to another user";
    case EntryFacts::Kind::kLink: return "is a symbolic link";
    case EntryFacts::Kind::kDirectory: return "is a folder";
    case EntryFacts::Kind::kFifo: return "is a named pipe";
    case EntryFacts::Kind::kOther: return "is a device or a socket";
  }
  return {};
}

// ---- reading --------------------------------------------------------------

namespace sys {

void ReadWhole(const ReadSome& read, const FileStamp& facts, std::string& data, FileStamp* stamp) {
  data.resize(static_cast<std::size_t>(std::max<std::int64_t>(facts.size, 0)) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == data.size()) {
      char probe[4096];
      const std::size_t got = read(probe, sizeof probe);
      if (got == 0) break;
      data.resize(std::max(data.size() + data.size() / 2, have + got + kBufferLimit));
      std::memcpy(data.data() + have, probe, got);
      have += got;
      continue;
    }
    const std::size_t want = data.size() - have;
    const std::size_t got = read(data.data() + have, want);
    have += got;
    if (got < want) break;
  }
  data.resize(have);
  if (stamp) {
    *stamp = facts;
    if (static_cast<std::int64_t>(data.size()) != facts.size) stamp->size = -1;
  }
}

}  // namespace sys

std::string ReadFile(const std::string& name, FileStamp* stamp) {
  std::string data;
  ReadFileInto(name, data, stamp);
  return data;
}

void ReadFileInto(const std::string& name, std::string& data, FileStamp* stamp) {
  data.clear();
  if (name.empty()) throw RuntimeError(err::kBadFileName, "empty file name");
  sys::ReadOnlyFile file(name);
  sys::ReadWhole([&](char* into, std::size_t n) { return file.Read(into, n); }, file.Stamp(), data, stamp);
}

std::string ReadTail(const std::string& name, std::size_t n) {
  sys::ReadOnlyFile file(name);
  const std::int64_t size = file.Stamp().size;
  const std::size_t len = std::min<std::size_t>(n, static_cast<std::size_t>(size));
  std::string data(len, '\0');
  std::size_t have = 0;
  while (have < len) {
    const std::int64_t at = size - static_cast<std::int64_t>(len) + static_cast<std::int64_t>(have);
    const std::size_t got = file.Read(data.data() + have, len - have, at);
    if (got == 0) break;
    have += got;
  }
  data.resize(have);
  return data;
}

// ---- writing --------------------------------------------------------------

void OutputFile::Write(std::string_view bytes) { Write({bytes}); }

void OutputFile::Write(std::initializer_list<std::string_view> pieces) {
  std::size_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  if (total < kBufferLimit) {
    if (buffer_.size() + total > kBufferLimit) Flush();
    for (std::string_view p : pieces) buffer_.append(p);
    return;
  }
  // Large pieces go to the system straight from the caller's bytes, together
  // with what is buffered before them (a record whose text is large reaches
  // the file whole): a copy of a record of many megabytes would double the
  // memory it takes.  What could not be written is dropped rather than
  // copied: a copy would double the memory just when the disk is full, and no
  // caller writes the rest again (a failed record is cut off, a failed
  // temporary file removed).
  if (pieces.size() > 7) throw RuntimeError(err::kInvalidArgument, name_);
  WriteThrough(pieces);
}

void OutputFile::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void OutputFile::Flush() {
  std::size_t done = 0;
  try {
    while (done < buffer_.size()) done += WriteSome(buffer_.data() + done, buffer_.size() - done);
  } catch (const RuntimeError&) {
    buffer_.erase(0, done);
    throw;
  }
  buffer_.clear();
}

namespace {

// Writes bytes into a new file at tempPath, syncs it, renames it over target
// and syncs the directory.  With owner, the new file takes the old one's
// owner, group and mode first; false (nothing changed, no temporary file
// left) when they cannot be given.
bool WriteAndRename(const std::string& target, std::string_view bytes, const std::string& tempPath,
                    const sys::SaveTargetFacts* owner) {
  // A failure to create leaves what stands at tempPath alone: it is not ours.
  auto out = std::make_unique<OutputFile>(tempPath, OutputFile::Mode::kCreateNew);
  try {
    if (owner && !out->SetOwnerAndMode(owner->uid, owner->gid, owner->mode)) {
      out.reset();
      sys::RemoveQuietly(tempPath);
      return false;
    }
    out->Write(bytes);
    out->Sync();
    out->Close();
    RenameFile(tempPath, target);
  } catch (const RuntimeError&) {
    out.reset();
    sys::RemoveQuietly(tempPath);
    throw;
  }
  SyncDirectory(DirName(target));
  return true;
}

// Writes bytes over the existing file from its start, cuts it to their
// length and syncs it: every name of the file sees the new bytes.
void WriteInPlace(const std::string& target, std::string_view bytes) {
  OutputFile out(target, OutputFile::Mode::kInPlace);
  out.Write(bytes);
  out.Flush();
  out.Truncate(static_cast<std::int64_t>(bytes.size()));
  out.Sync();
  out.Close();
}

// ".name.xxxxxxxxxxxx.korrimo-save" beside the file: a name no one can plant
// a link at beforehand.  The name stays within the longest a directory takes.
std::string UnpredictableTempPath(const std::string& target) {
  std::string name = ".";
  name.append(BaseName(target), 0, 200).append(".");
  return JoinPath(DirName(target), UnpredictableName(name) + ".korrimo-save");
}

bool RefusedToCreate(const RuntimeError& e) {
  return e.code() == err::kPathFileAccess || e.code() == err::kPermissionDenied;
}

}  // namespace

void ReplaceFile(const std::string& target, std::string_view bytes, const std::string& tempPath) {
  WriteAndRename(target, bytes, tempPath, nullptr);
}

void SaveFile(const std::string& name, std::string_view bytes, const std::string& fixedTempName) {
  if (name.empty()) throw RuntimeError(err::kBadFileName, "empty file name");
  // A symbolic link stays; the file it names gets the bytes.
  const bool isLink = IsSymbolicLink(name);
  const std::string target = isLink ? sys::FollowLinks(name) : name;
  const std::string dir = DirName(target);
  const sys::SaveTargetFacts facts = sys::LookAtSaveTarget(target);
  if (facts.exists) {
    if (!facts.regular) sys::ThrowNotRegular(target);
    // The new file takes the place of the old one, so a file the user may
    // not write is refused as writing into it would be.
    sys::RefuseIfNotWritable(target);
    // A file with more than one name, and one in a folder that takes no new
    // file, is written in place, so that every name keeps naming it.
    if (facts.links > 1 || sys::FolderRefusesNewFiles(dir)) {
      WriteInPlace(target, bytes);
      return;
    }
  }
  std::string temp;
  if (!fixedTempName.empty() && !isLink) {
    temp = JoinPath(dir, fixedTempName);
    // Whatever stands at the fixed name (a file left by a crash, a link
    // someone planted) goes; the new file is then made exclusively.
    sys::RemoveLeftover(temp);
  }
  for (int attempt = 0;; ++attempt) {
    const std::string path = temp.empty() ? UnpredictableTempPath(target) : temp;
    try {
      // A file whose owner could not be kept is written in place.
      if (!WriteAndRename(target, bytes, path, facts.exists ? &facts : nullptr)) WriteInPlace(target, bytes);
      return;
    } catch (const RuntimeError& e) {
      // Another file took the random name meanwhile: draw again.
      if (e.code() == err::kFileExists && temp.empty() && attempt < 8) continue;
      // A folder found to take no new file only when one was made there,
      // while the file itself can be written: the bytes go into the file.
      if (facts.exists && RefusedToCreate(e) && !CanWriteDirectory(dir)) {
        WriteInPlace(target, bytes);
        return;
      }
      throw;
    }
  }
}

bool CreateNewFile(const std::string& name, std::string_view bytes) {
  if (name.empty()) throw RuntimeError(err::kBadFileName, "empty file name");
  for (int attempt = 0;; ++attempt) {
    const std::string temp = UnpredictableTempPath(name);
    try {
      OutputFile out(temp, OutputFile::Mode::kCreateNew, false);
      out.Write(bytes);
      out.Sync();
      out.Close();
    } catch (const RuntimeError& e) {
      sys::RemoveLeftover(temp);
      // Another file took the random name meanwhile: draw again.
      if (e.code() == err::kFileExists && attempt < 8) continue;
      throw;
    }
    bool made = false;
    try {
      made = RenameNoReplace(temp, name);
    } catch (const RuntimeError&) {
      sys::RemoveLeftover(temp);
      throw;
    }
    if (!made) {
      DeleteFile(temp);
      return false;
    }
    SyncDirectory(DirName(name));
    return true;
  }
}

std::string UnpredictableName(const std::string& prefix) {
  unsigned char random[6] = {};
  sys::RandomBytes(random, sizeof random);
  static const char kHex[] = "0123456789abcdef";
  std::string name = prefix;
  for (unsigned char b : random) name.append({kHex[b >> 4], kHex[b & 15]});
  return name;
}

// ---- checked deletes --------------------------------------------------------

bool GiveNameBack(const std::string& taken, const std::string& name) noexcept {
  return sys::GiveNameBack(taken, name);
}

DeleteCheck DeleteTaken(const std::string& name, const FileStamp& stamp,
                        std::optional<std::chrono::milliseconds> writerQuiet, LeasedFile* held,
                        const std::string& shown) {
  sys::DeleteWatch watch(name, writerQuiet, held);
  if (const DeleteCheck first = watch.First(name, stamp); first != DeleteCheck::kUnchanged) return first;
  // The file is closed before it is deleted: a file deleted while it is
  // still open is freed only when it is closed, which costs a journalling
  // file system an entry in its list of orphans each time (and Windows
  // deletes no file this program holds open without sharing).  Holding the
  // lease across the delete would win nothing: the file has no name a writer
  // could open it by.
  watch.Close();
  sys::DeleteHidden(name, shown.empty() ? name : shown);
  return DeleteCheck::kDeleted;
}

namespace sys {

bool GiveNameBack(const std::string& hidden, const std::string& name) noexcept {
  try {
    if (RenameNoReplace(hidden, name, name)) {
      UnhideFile(name);
      return true;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::string beside = UnpredictableName(name + ".");
      if (RenameNoReplace(hidden, beside, name)) {
        UnhideFile(beside);
        return true;
      }
    }
  } catch (const RuntimeError&) {
  }
  return false;
}


bool NoLocksHere(int e) { return e == ENOLCK || e == EOPNOTSUPP || e == EBADF || e == EINVAL; }

}  // namespace sys

// ---- listings -----------------------------------------------------------

std::vector<std::string> ListRegularFiles(const std::string& dir) {
  std::vector<std::string> names;
  ForEachRegularFile(dir, [&](std::string_view name) { names.emplace_back(name); });
  return names;
}

// ---- dates --------------------------------------------------------------

std::string FileDateTimeText(const std::string& name) {
  return FormatDateTime(static_cast<std::time_t>(StatFile(name).mtime_ns / 1000000000));
}

}  // namespace korrimo::fs
