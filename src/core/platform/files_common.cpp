// What the file services decide, written once for every system over the
// primitives of files_system.h (files_posix.cpp, files_win.cpp): the path
// helpers, the file lookups, whole-file reads and tails, buffered writes and
// lines, the in-place write, the durable save and replace, unpredictable
// names, the last steps of a checked delete, the list of regular files, file
// dates.
#include <algorithm>
#include <cctype>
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
  return !name.empty() && sys::FactsOfName(name, true, false).kind == EntryFacts::Kind::kRegular;
}

bool IsRegularFileEntry(const std::string& name) {
  return !name.empty() && sys::FactsOfName(name, false, false).kind == EntryFacts::Kind::kRegular;
}

bool IsSymbolicLink(const std::string& name) {
  return !name.empty() && sys::FactsOfName(name, false, false).kind == EntryFacts::Kind::kLink;
}

EntryFacts FactsOfEntry(const std::string& name) {
  return name.empty() ? EntryFacts{} : sys::FactsOfName(name, false, true);
}

EntryFacts FactsOfTarget(const std::string& name) {
  return name.empty() ? EntryFacts{} : sys::FactsOfName(name, true, true);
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

// Why a file is saved into itself rather than replaced by a new one.
enum class InPlace { kLinks, kFolder, kOwner };

std::string InPlaceReason(InPlace why) {
  switch (why) {
    case InPlace::kLinks: return "it has further names (hard links) that must go on naming it";
    case InPlace::kFolder: return "its folder takes no new file";
    case InPlace::kOwner: return "a new file could not keep its owner";
  }
  return {};
}

// A file refused before it was touched: why it had to be saved into itself,
// and why that could not be made safe.
[[noreturn]] void RefuseInPlace(int code, const std::string& target, InPlace why, const std::string& problem) {
  throw RuntimeError(code, target,
                     "The file is saved into itself, as " + InPlaceReason(why) + ", and " + problem +
                         "; it was not changed");
}

// Writes old over the file again and cuts it to its length: the file as it
// was before a failed write into it.  False when that fails too.
bool PutBack(const std::string& target, const std::string& old) noexcept {
  try {
    OutputFile back(target, OutputFile::Mode::kInPlace);
    back.Write(old);
    back.Flush();
    back.Truncate(static_cast<std::int64_t>(old.size()));
    back.Sync();
    back.Close();
    return true;
  } catch (const RuntimeError&) {
    return false;
  }
}

// Writes bytes over the existing file from its start, cuts it to their
// length and syncs it: every name of the file sees the new bytes.  The old
// bytes are read first and room for the new ones is set aside before the
// first of them is written, so that a full disk fails before the file is
// written over; any failure from then on (a file grown to set room aside
// included) puts the old bytes back.
void WriteInPlace(const std::string& target, std::string_view bytes, InPlace why) {
  const std::int64_t size = TargetStamp(target).size;
  if (size > kInPlaceKeepLimit)
    RefuseInPlace(err::kPathFileAccess, target, why,
                  "at " + std::to_string(size) + " bytes it is larger than the " +
                      std::to_string(kInPlaceKeepLimit) + " whose old text a save keeps to put it back");
  std::string old;
  FileStamp read;
  try {
    ReadFileInto(target, old, &read);
  } catch (const RuntimeError& e) {
    RefuseInPlace(e.code(), target, why,
                  "it cannot be read (" + e.cause() + "), so its old text could not be kept to put it back");
  }
  auto out = std::make_unique<OutputFile>(target, OutputFile::Mode::kInPlace);
  if (out->Stamp() != read)
    throw RuntimeError(err::kPathFileAccess, target,
                       "Another program changed the file while it was being saved; it was left as that program "
                       "wrote it");
  bool writing = false;
  try {
    if (!out->Reserve(static_cast<std::int64_t>(bytes.size())))
      RefuseInPlace(err::kPathFileAccess, target, why, "its file system cannot set room aside for the new text first");
    writing = true;
    out->Write(bytes);
    out->Flush();
    out->Truncate(static_cast<std::int64_t>(bytes.size()));
    out->Sync();
    out->Close();
  } catch (const RuntimeError& e) {
    // Setting the room aside failed before anything was written, and may
    // have grown the file.
    const bool grown = [&] {
      try {
        return out->Size() != static_cast<std::int64_t>(old.size());
      } catch (const RuntimeError&) {
        return true;
      }
    }();
    out.reset();
    if (!writing && !grown) throw;
    if (!PutBack(target, old)) throw PartlyWrittenError(e);
    throw PutBackError(e);
  }
}

// ".name.xxxxxxxxxxxx.korrimo-save" beside the file: a name no one can plant
// a link at beforehand.  The name stays within the longest a directory takes.
std::string UnpredictableTempPath(const std::string& target) {
  std::string name = ".";
  name.append(BaseName(target), 0, 200).append(".");
  return JoinPath(DirName(target), UnpredictableName(name) + kSaveCopySuffix);
}

// Writes bytes into a new file at path, created exclusively, and syncs it.
// With owner, the file takes the old one's owner, group and
// mode first; ownerKept tells whether they could be given.  On failure the
// new file is removed.
void WriteNewFile(const std::string& path, std::string_view bytes, const sys::SaveTargetFacts* owner,
                  bool* ownerKept) {
  // A failure to create leaves what stands at path alone: it is not ours.
  auto out = std::make_unique<OutputFile>(path, OutputFile::Mode::kCreateNew);
  try {
    const bool kept = !owner || out->SetOwnerAndMode(owner->uid, owner->gid, owner->mode);
    if (ownerKept) *ownerKept = kept;
    out->Write(bytes);
    out->Sync();
    out->Close();
  } catch (const RuntimeError&) {
    out.reset();
    sys::RemoveQuietly(path);
    throw;
  }
}

// Writes the file in place with the new bytes kept meanwhile in the copy
// (already written and synced, when it is not empty), which goes once the
// file holds them: a crash in the middle leaves the new text there, and so
// does a failure that could not put the file back.
void WriteInPlaceBesideCopy(const std::string& target, std::string_view bytes, InPlace why,
                            const std::string& copy) {
  try {
    WriteInPlace(target, bytes, why);
  } catch (const PartlyWrittenError&) {
    throw;
  } catch (const RuntimeError&) {
    if (!copy.empty()) sys::RemoveQuietly(copy);
    throw;
  }
  if (!copy.empty()) sys::RemoveQuietly(copy);
}

// WriteInPlace with a copy of the new bytes beside the file where one can
// be made: without room for it, or where the folder refuses it, the file is
// written all the same.
void WriteInPlaceWithCopy(const std::string& target, std::string_view bytes, InPlace why) {
  std::string copy;
  if (why != InPlace::kFolder) {
    copy = UnpredictableTempPath(target);
    try {
      WriteNewFile(copy, bytes, nullptr, nullptr);
    } catch (const RuntimeError&) {
      copy.clear();  // nothing of ours is left there
    }
    if (!copy.empty()) {
      try {
        SyncDirectory(DirName(target));
      } catch (const RuntimeError&) {
        sys::RemoveQuietly(copy);
        copy.clear();
      }
    }
  }
  WriteInPlaceBesideCopy(target, bytes, why, copy);
}

// Writes bytes into a new file at tempPath, syncs it, renames it over target
// and syncs the directory.  With owner, the new file takes the old one's
// owner, group and mode first; where they cannot be given, the file is
// written in place, the new file kept as its copy meanwhile.
void WriteAndRename(const std::string& target, std::string_view bytes, const std::string& tempPath,
                    const sys::SaveTargetFacts* owner) {
  bool ownerKept = true;
  WriteNewFile(tempPath, bytes, owner, &ownerKept);
  if (!ownerKept) {
    try {
      SyncDirectory(DirName(target));
    } catch (const RuntimeError&) {
      sys::RemoveQuietly(tempPath);
      throw;
    }
    WriteInPlaceBesideCopy(target, bytes, InPlace::kOwner, tempPath);
    return;
  }
  try {
    RenameFile(tempPath, target);
  } catch (const RuntimeError&) {
    sys::RemoveQuietly(tempPath);
    throw;
  }
  SyncDirectory(DirName(target));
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
  const sys::SaveTargetFacts facts = sys::FactsOfSaveTarget(target);
  if (facts.exists) {
    if (!facts.regular) sys::ThrowNotRegular(target);
    // The new file takes the place of the old one, so a file the user may
    // not write is refused as writing into it would be.
    sys::RefuseIfNotWritable(target);
    // A file with more than one name, and one in a folder that takes no new
    // file, is written in place, so that every name keeps naming it.
    if (facts.links > 1) {
      WriteInPlaceWithCopy(target, bytes, InPlace::kLinks);
      return;
    }
    if (sys::FolderRefusesNewFiles(dir)) {
      WriteInPlaceWithCopy(target, bytes, InPlace::kFolder);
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
      WriteAndRename(target, bytes, path, facts.exists ? &facts : nullptr);
      return;
    } catch (const RuntimeError& e) {
      // Another file took the random name meanwhile: draw again.
      if (e.code() == err::kFileExists && temp.empty() && attempt < 8) continue;
      // A folder found to take no new file only when one was made there,
      // while the file itself can be written: the bytes go into the file.
      if (facts.exists && RefusedToCreate(e) && !CanWriteDirectory(dir)) {
        WriteInPlaceWithCopy(target, bytes, InPlace::kFolder);
        return;
      }
      throw;
    }
  }
}

bool IsSaveCopyName(std::string_view bareName) {
  const std::string_view suffix = kSaveCopySuffix;
  return bareName.size() > suffix.size() && bareName.substr(bareName.size() - suffix.size()) == suffix;
}

std::vector<SaveCopy> SaveCopiesIn(const std::string& dir, const std::string& document) {
  // ".NAME." then twelve hexadecimal digits, then the suffix.
  const std::size_t suffix = std::strlen(kSaveCopySuffix), digits = 12;
  std::vector<SaveCopy> copies;
  ForEachRegularFile(dir, [&](std::string_view name) {
    if (!IsSaveCopyName(name) || name.size() < 1 + 1 + 1 + digits + suffix || name.front() != '.') return;
    const std::size_t hexAt = name.size() - suffix - digits;
    if (name[hexAt - 1] != '.') return;
    for (std::size_t i = hexAt; i < hexAt + digits; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return;
    const std::string_view of = name.substr(1, hexAt - 2);
    if (!document.empty() && of != std::string_view(document).substr(0, 200)) return;
    copies.push_back({JoinPath(dir, std::string(name)), JoinPath(dir, std::string(of)), 0});
  });
  for (SaveCopy& c : copies) {
    try {
      c.mtime_ns = TargetStamp(c.path).mtime_ns;
    } catch (const RuntimeError&) {
      c.path.clear();  // gone meanwhile
    }
  }
  std::erase_if(copies, [](const SaveCopy& c) { return c.path.empty(); });
  std::sort(copies.begin(), copies.end(), [](const SaveCopy& a, const SaveCopy& b) { return a.mtime_ns > b.mtime_ns; });
  return copies;
}

bool CreateNewFile(const std::string& name, std::string_view bytes) {
  if (name.empty()) throw RuntimeError(err::kBadFileName, "empty file name");
  for (int attempt = 0;; ++attempt) {
    const std::string temp = UnpredictableTempPath(name);
    std::unique_ptr<OutputFile> out;
    try {
      out = std::make_unique<OutputFile>(temp, OutputFile::Mode::kCreateNew, false);
    } catch (const RuntimeError& e) {
      // Another file took the random name meanwhile: it is not ours, and
      // another name is drawn.
      if (e.code() == err::kFileExists && attempt < 8) continue;
      throw;
    }
    try {
      out->Write(bytes);
      out->Sync();
      out->Close();
    } catch (const RuntimeError&) {
      out.reset();
      sys::RemoveLeftover(temp);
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
  return FormatDateTime(static_cast<std::time_t>(TargetStamp(name).mtime_ns / 1000000000));
}

}  // namespace korrimo::fs
