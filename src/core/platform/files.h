// File services: whole-file reads, line splitting, output files, lookup,
// delete, rename, durable replacement, directories and file dates.
//
// Every failure throws RuntimeError with the classic numeric code.  Files are
// closed by their owners' destructors, so a routine that fails leaves nothing
// open behind it.  All system calls go through one place, where tests can
// inject failures with SetFaultHook: files.cpp on POSIX systems, files_win.cpp
// on Windows (the Win32 wide-character API; paths are UTF-8 here and UTF-16
// there).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korrimo::fs {

// ---- fault injection (tests only) -------------------------------------------
enum class SysOp { kOpen, kRead, kWrite, kSync, kRename, kDelete, kList, kStat, kClose, kTruncate, kLock, kLease, kLink };
// Called before each system call with the operation and the path it works on;
// a non-zero result is taken as the errno the call failed with (on Windows
// too, where it gives the same classic code as on POSIX systems).
using FaultHook = std::function<int(SysOp, const std::string& path)>;
void SetFaultHook(FaultHook hook);
// While one of these lives on a thread, that thread's calls of the hook are
// made one at a time with those of every other thread that holds one: the
// threads that share a group's deletes hold one, so that a test's hook needs
// no lock of its own for them.  Other threads' calls are never held up by
// them (a hook may wait inside a call for another thread to get on).
class SerializedHookCalls {
 public:
  SerializedHookCalls();
  ~SerializedHookCalls();
  SerializedHookCalls(const SerializedHookCalls&) = delete;
  SerializedHookCalls& operator=(const SerializedHookCalls&) = delete;
};

// ---- paths --------------------------------------------------------------
// "/" on POSIX systems; "\\" on Windows, which takes "/" as well.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
#else
inline constexpr char kPathSeparator = '/';
inline bool IsPathSeparator(char c) { return c == '/'; }
#endif
// The length of the path's root: 1 for "/..." on POSIX systems; on Windows 3
// for "C:\\...", 2 for "C:" alone, and the whole "\\\\server\\share\\" of a
// network path; 0 for a relative path.
std::size_t RootLength(const std::string& path);
inline bool IsAbsolutePath(const std::string& path) {
#ifdef _WIN32
  return RootLength(path) > 2 || (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]));
#else
  return RootLength(path) > 0;
#endif
}
std::string JoinPath(const std::string& dir, const std::string& name);
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);
// The directory that holds the running executable, without a trailing "/".
std::string ApplicationDirectory();
// The user's home directory ($HOME or the password database; %USERPROFILE%
// on Windows); empty when none is known.
std::string HomeDirectory();
std::string CurrentDirectory();
void ChangeDirectory(const std::string& dir);
bool DirectoryExists(const std::string& path);
// The file lookup: true exactly when the name finds an existing regular file.
bool FileExists(const std::string& name);
// True when the name itself is a regular file: a symbolic link is not
// followed, so it is none, whatever it points to.
bool IsRegularFileEntry(const std::string& name);
// True when the name itself is a symbolic link (to anything, or to nothing).
bool IsSymbolicLink(const std::string& name);
// True when the name finds something that is not a regular file (a FIFO, a
// device, a directory), following links.  Such a file is never opened to be
// read or written as a whole: opening a FIFO may wait for ever.
bool IsPresentButNotRegular(const std::string& name);
// What a name itself is, looked at without following a link.
struct EntryFacts {
  enum class Kind { kMissing, kRegular, kLink, kDirectory, kOther };
  Kind kind = Kind::kMissing;
  // Owned by the user the program runs as (on Windows, whose files carry no
  // owner this program can compare, always true).
  bool mine = false;
  std::uint64_t links = 0;  // how many names the file has
};
EntryFacts LookAtEntry(const std::string& name);
// True when the user may create files in the directory.
bool CanWriteDirectory(const std::string& dir);
// Creates a directory (POSIX mode 0700) unless it is there already.
void MakeDirectory(const std::string& dir);

// ---- reading --------------------------------------------------------------
struct FileStamp;
// Reads a whole regular file as bytes; anything else (a FIFO, a device, a
// directory) is refused with code 75 without waiting for it to open.  A
// missing file fails with code 53.  With a
// stamp, also gives the file's facts as they were when it was read (a file
// that grew while it was read gets a size that matches no later look).
std::string ReadFile(const std::string& name, FileStamp* stamp = nullptr);
// The same into a buffer the caller keeps from file to file, so that reading
// many files costs no new text each.
void ReadFileInto(const std::string& name, std::string& data, FileStamp* stamp = nullptr);
// The last n bytes of a file (fewer when it is shorter).
std::string ReadTail(const std::string& name, std::size_t n);

// Splits text into lines the way sequential text files are read: a line ends
// at a carriage return, at carriage return plus line feed, or at a lone line
// feed; the line end is not part of the line; a last line without a line end
// is a line too; an empty text has no lines.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  // Gives the next line; false when nothing is left.
  bool Next(std::string_view& line);
  // The line end that ended the last line given ("" for a last line without one).
  std::string_view LastLineEnd() const { return last_end_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::string_view last_end_;
};

// ---- writing --------------------------------------------------------------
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
};

// Writes bytes to tempPath, which must not exist (it is created exclusively,
// never through a symbolic link), syncs it, renames it over target and syncs
// the directory (on Windows: FlushFileBuffers, then MoveFileExW replacing the
// target with write-through).  On failure the temporary file is removed, target is
// untouched and the error is rethrown.
void ReplaceFile(const std::string& target, std::string_view bytes, const std::string& tempPath);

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
//   naming it.
// The temporary name is fixedTempName (whatever stands there is removed
// first) when it is given and the file is no link; else an unpredictable
// name beside the file.
void SaveFile(const std::string& name, std::string_view bytes, const std::string& fixedTempName = {});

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
// A name in the current directory that no one can have chosen beforehand:
// prefix followed by twelve random hexadecimal digits.
std::string UnpredictableName(const std::string& prefix);
void SyncDirectory(const std::string& dir);

// ---- file facts -------------------------------------------------------------
struct FileStamp {
  std::int64_t size = -1;
  std::int64_t mtime_ns = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StatFile(const std::string& name);
// The facts of the name itself: a symbolic link is not followed.
FileStamp LinkStamp(const std::string& name);
// The facts of the running program's own file, whatever name it goes by now.
FileStamp ProgramFileStamp();

// A regular file looked at without following a link: its facts, and whether
// another process may still be writing it.  Where the system grants a lease
// probe, the file is being written exactly when some process holds it open
// for writing; elsewhere, when it changed less than `quiet` ago.  A name that
// is a symbolic link or not a regular file fails (code 75).
struct FileProbe {
  FileStamp stamp;
  bool beingWritten = false;
};
FileProbe ProbeFile(const std::string& name, std::chrono::milliseconds quiet);

// A regular file opened for reading without following a link, looked at for a
// writer as ProbeFile does, on the descriptor that is then read: where the
// system grants it, a read lease is held while the object lives, so no
// process can open the file for writing between the look and the read (its
// open waits until the lease goes).  Fails as ProbeFile does.
class LeasedFile;
enum class DeleteCheck { kDeleted, kUnchanged, kChanged, kBeingWritten };

// The prefix of the names a file is given for its last look before it is
// deleted: renamed there first, no writer that opens the file by its name can
// reach it any more, and the look after the rename is the last word.
inline constexpr const char* kDeletingPrefix = ".korrimo-convert.del.";

// Whether the file is still the one that was read: kUnchanged, or kChanged
// (another size, time, device or inode, or no regular file), or
// kBeingWritten (a writer broke the lease of held since its read, or the
// file has a second name: a mail program still delivering it links a
// temporary file to it).  A file held under its lease is looked at by its
// lease alone (no writer can have changed it without breaking it).  Deletes
// nothing.  A file that is gone fails with code 53.
DeleteCheck CheckStillAsRead(const std::string& name, const FileStamp& stamp, const LeasedFile* held = nullptr);

// Deletes the file when it is still the one that was read (the same size,
// time, device and inode, the name itself looked at without following a
// link).  With writerQuiet, a file that another process may still be writing
// (as ProbeFile tells) is kept too; where a lease is granted it is held
// until the last look before the delete, so a writer that opened the file
// meanwhile is seen and the file kept.  A file with a second name is kept
// too.  The file is first renamed to a private name (kDeletingPrefix) and
// looked at again there, so that a writer who opens it by its name after the
// last look creates a new file rather than writing into one about to go; a
// file that fails that look is given its name back.  With held, the file as it was opened for its read,
// still open: its lease is the one looked at before the delete, and the file is
// not opened again; held is closed afterwards.  A file that is gone fails
// with code 53.
DeleteCheck DeleteIfStill(const std::string& name, const FileStamp& stamp,
                          std::optional<std::chrono::milliseconds> writerQuiet, LeasedFile* held = nullptr);

class LeasedFile {
 public:
  LeasedFile(const std::string& name, std::chrono::milliseconds quiet);
  ~LeasedFile();  // gives the lease back with the descriptor
  LeasedFile(const LeasedFile&) = delete;
  LeasedFile& operator=(const LeasedFile&) = delete;

  const FileStamp& Stamp() const { return stamp_; }
  bool BeingWritten() const { return beingWritten_; }
  // How many names the file had when it was opened.
  std::uint64_t Links() const { return links_; }
  // Reads the whole file as ReadFileInto does, with its facts.
  void ReadInto(std::string& data, FileStamp* stamp = nullptr);
  // Gives the lease back and closes the file.
  void Close();

 private:
  friend DeleteCheck DeleteIfStill(const std::string&, const FileStamp&, std::optional<std::chrono::milliseconds>,
                                   LeasedFile*);
  friend DeleteCheck CheckStillAsRead(const std::string&, const FileStamp&, const LeasedFile*);
  std::string name_;
#ifdef _WIN32
  void* handle_ = nullptr;  // the Win32 HANDLE (files_win.cpp: no lease, the sharing probe)
#else
  int fd_ = -1;
#endif
  FileStamp stamp_;
  std::uint64_t links_ = 1;
  bool beingWritten_ = false;
  bool leased_ = false;
};


// How many files the program may keep open at once for a while, up to most:
// about half of the descriptors the process may open, and none of the first
// 256, which stay for everything else.
std::size_t FilesThatMayStayOpen(std::size_t most);

// An exclusive advisory lock on a directory, held while the object lives:
// one run at a time works in a folder.  Other programs that take the same
// lock wait for it; the lock goes with the process, also when it is killed.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& dir);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  // Takes the lock if no one holds it; false when another holder has it.
  bool TryLock();
  // Waits until the lock is free and takes it.
  void Lock();

 private:
  std::string dir_;
#ifdef _WIN32
  void* handle_ = nullptr;  // the lock file that stands for the directory (files_win.cpp)
#else
  int fd_ = -1;
#endif
};
// The date and time of the file's last change as text: the locale's short
// date, a blank and the time with seconds (on Windows the user's short date
// and time formats).
std::string FileDateTimeText(const std::string& name);
std::string FormatDateTime(std::time_t t);

// Names of the regular files (not directories, not symbolic links) in dir.
std::vector<std::string> ListRegularFiles(const std::string& dir);
// The same names, handed one by one to take without a list of them all.
void ForEachRegularFile(const std::string& dir, const std::function<void(std::string_view name)>& take);
// Names of the directories in dir (symbolic links to directories included,
// "." and ".." left out), in the order the directory gives them.
std::vector<std::string> ListSubdirectories(const std::string& dir);

}  // namespace korrimo::fs
