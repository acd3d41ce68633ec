// Output files, the durable save and replace, deletes, renames and new names.
//
// Every failure throws RuntimeError with the classic numeric code.  Files are
// closed by their owners' destructors, so a routine that fails leaves nothing
// open behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/errors.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_stamp.h"

namespace korrimo::fs {

class OutputFile {
 public:
  // kTruncate creates the file or empties it; kAppend creates it or writes
  // after its end; kCreateNew creates a new file and fails (code 58) when
  // anything, a symbolic link included, stands at the name; kInPlace writes
  // over an existing regular file from its start without emptying it first.
  enum class Mode { kTruncate, kAppend, kCreateNew, kInPlace };
  // With followLinks false, a name that is a symbolic link is refused (code
  // 75) rather than the file it names opened.
  OutputFile(const std::string& name, Mode mode, bool followLinks = true);
  ~OutputFile();  // closes without reporting; call Close() to learn of errors
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::string_view bytes);
  // Writes the pieces one after another (at most seven of them).
  void Write(std::initializer_list<std::string_view> pieces);
  // Writes the text, then carriage return and line feed.
  void WriteLine(std::string_view text);
  // Pushes the buffered bytes to the kernel.
  void Flush();
  // Flushes and makes the file's contents durable (fsync).
  void Sync();
  void Close();
  // Cuts the file to size bytes, dropping what is still buffered.
  void Truncate(std::int64_t size);
  // Sets room aside on the disk for the first size bytes of the file, so
  // that writing them cannot run out of room: without changing the file
  // where the system can, else by growing it to size bytes (zeros at its
  // end), which the caller cuts back.  False, with nothing changed, where
  // the file system can do neither; a disk without that room throws (code
  // 61), and may leave the file grown.
  bool Reserve(std::int64_t size);
  // The file's size, what is still buffered included.
  std::int64_t Size() const;
  // The open file's facts (its device and inode tell it from another file
  // that took its name).
  FileStamp Stamp() const;
  // Whether the open file is the user's own, and how many names it has.
  EntryFacts Facts() const;
  // Gives the file this owner, group and permission bits.  False, with the
  // file unchanged, when the owner or group cannot be given (an ordinary
  // user's file cannot be handed to another user).
  bool SetOwnerAndMode(unsigned uid, unsigned gid, unsigned mode);
  // True when opening created the file.
  bool Created() const { return created_; }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
#ifdef _WIN32
  void* handle_ = nullptr;  // the Win32 HANDLE; null when closed
  bool append_ = false;
#else
  int fd_ = -1;
#endif
  bool created_ = false;
  std::string buffer_;

  // The system's side of Write and Flush (files_posix.cpp, files_win.cpp).
  // Writes some of n bytes, at least one; gives how many.
  std::size_t WriteSome(const char* bytes, std::size_t n);
  // Writes what is buffered and then the pieces straight from the caller's
  // bytes, in one call where the system takes it all.
  void WriteThrough(std::initializer_list<std::string_view> pieces);
};

// Writes bytes to tempPath, which must not exist (it is created exclusively,
// never through a symbolic link), syncs it, renames it over target and syncs
// the directory (on Windows: FlushFileBuffers, then MoveFileExW replacing the
// target with write-through).  On failure the temporary file is removed, target is
// untouched and the error is rethrown.
void ReplaceFile(const std::string& target, std::string_view bytes, const std::string& tempPath);

// The end of the name of the copy a save writes first beside the file it
// saves, ".NAME.<12 hexadecimal digits>.korrimo-save"; a save that is
// interrupted leaves it there.
inline constexpr const char* kSaveCopySuffix = ".korrimo-save";
// True for a name that ends so: one of the program's own files.
bool IsSaveCopyName(std::string_view bareName);
// A copy a save left beside a file.
struct SaveCopy {
  std::string path;      // the copy's full name
  std::string document;  // the file it was written for, beside it
  std::int64_t mtime_ns = 0;
};
// The copies saves left in the folder dir; with document, only those
// written for that file (a name of dir).
std::vector<SaveCopy> SaveCopiesIn(const std::string& dir, const std::string& document = {});

// The most bytes a file written in place may hold: its old bytes are kept
// while it is written over, to put it back when a write fails.
inline constexpr std::int64_t kInPlaceKeepLimit = 16 << 20;

// A save into the file itself (written in place) that failed after it began
// to change the file, and put it back as it was: its bytes are the old
// ones, its times are new.
class PutBackError : public RuntimeError {
 public:
  explicit PutBackError(const RuntimeError& failure) : RuntimeError(failure) {}
};
// The same failure where even putting the file back failed: it may hold
// part of the new bytes.
class PartlyWrittenError : public RuntimeError {
 public:
  explicit PartlyWrittenError(const RuntimeError& failure) : RuntimeError(failure) {}
};

// Saves bytes as the file `name`, durably, and keeps what the file is:
// - a symbolic link is kept and the file it names gets the bytes;
// - an existing file keeps its owner, group and permission bits, and a file
//   its owner may not write is refused (code 70);
// - as a rule the bytes go into a new temporary file beside the file,
//   created exclusively, synced and renamed over it, and the directory is
//   synced, so that a failure leaves the old file whole;
// - a file with more than one name (hard links), a file in a folder that
//   cannot be written while the file can, and a file whose owner could not
//   be kept are written in place and synced, so that every name keeps
//   naming it.  Room for the new bytes is set aside first and the old bytes
//   are kept, so that a failure puts the file back as it was (a
//   PutBackError, or a PartlyWrittenError when even that fails); where the room cannot be set
//   aside, or the file is larger than kInPlaceKeepLimit, or cannot be read,
//   the file is refused untouched, the failure saying why.  Where the
//   folder takes new files, the new bytes go into a copy beside the file
//   first (kSaveCopySuffix), removed once the file holds them, so that a
//   crash in the middle leaves them there.
// The temporary name is fixedTempName (whatever stands there is removed
// first) when it is given and the file is no link; else an unpredictable
// name beside the file.
void SaveFile(const std::string& name, std::string_view bytes, const std::string& fixedTempName = {});

// Makes the new file `name` holding bytes, whole and durably (written to an
// unpredictable temporary name beside it, synced and renamed to `name`
// without replacing anything): false, with nothing changed, when something
// stands at the name already.
bool CreateNewFile(const std::string& name, std::string_view bytes);

// Serialises the read, change and replace of one file among every process
// that takes this lock on it (two programs saving their settings at once).
// Waits while another holder has it.  The file must exist (code 53 when it
// does not); a file that another holder replaced while this one waited is
// locked anew, so that the holder always reads what the last holder wrote.
class FileUpdateLock {
 public:
  explicit FileUpdateLock(const std::string& name);
  ~FileUpdateLock();
  FileUpdateLock(const FileUpdateLock&) = delete;
  FileUpdateLock& operator=(const FileUpdateLock&) = delete;

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // a named mutex that stands for the file (files_win.cpp)
#else
  int fd_ = -1;
#endif
};

void DeleteFile(const std::string& name);
void RenameFile(const std::string& from, const std::string& to);
// Gives the file `from` the further name `to` (a hard link), never replacing
// a file: false when `to` exists already; other failures throw.
bool LinkNewName(const std::string& from, const std::string& to);
// Gives the file `from` the name `to` and takes the old name away, never
// replacing a file: false when `to` exists already; other failures throw.
// The fault hook sees the call as a rename of `hookName` (of `from` when it is
// empty).
bool RenameNoReplace(const std::string& from, const std::string& to, const std::string& hookName = {});
// What became of a rename that takes a file away from its name (TakeName).
enum class TakeOutcome {
  kTaken,
  kGone,          // the name is no longer there (removed, or renamed by another program)
  kNameInUse,     // the new name is taken
  kHeld,          // another program holds the file open without letting it be renamed (Windows)
  kNotPermitted,  // the user may not rename it: another user's file in a shared folder, a folder not his to write
};
// Renames from to to within one folder, never replacing a file, and says
// what came of it; other failures throw.  The fault hook sees the call as a
// rename of from.
TakeOutcome TakeName(const std::string& from, const std::string& to);
// Windows lists a file whose name begins with a dot as any other (Wine
// hides it): the convert run's own files there carry the hidden attribute
// while they have its names.  Nothing happens elsewhere, nor when it fails.
void HideFile(const std::string& name) noexcept;
void UnhideFile(const std::string& name) noexcept;
// Gives a file taken away under a private name its name back, never
// replacing a file: where a new file took the name meanwhile, ours gets a
// name beside it that begins the same way (the name, a dot and random
// digits).  False when it keeps the private name.
bool GiveNameBack(const std::string& taken, const std::string& name) noexcept;
// A name in the current directory that no one can have chosen beforehand:
// prefix followed by twelve random hexadecimal digits.
std::string UnpredictableName(const std::string& prefix);
void SyncDirectory(const std::string& dir);

}  // namespace korrimo::fs
