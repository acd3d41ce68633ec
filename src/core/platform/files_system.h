// The per-system primitives under the file services' one policy.
//
// files_common.cpp holds what the file services decide, once for every
// system: the durable save and its choices (a read-only file refused, a file
// with hard links or in a folder that takes no new file written in place,
// temporary names and their retries), the in-place write, whole-file reads
// and tails, buffered writes and lines, the path helpers and file lookups,
// the names that no one can choose beforehand, the steps of a checked delete
// of a taken file (the look, the delete, the name given back).
// files_posix.cpp and files_win.cpp give it the small steps below, each with
// the fault hook in front of its system calls, so that the policy runs, and
// is tested, the same on both.  Only those three sources include this
// header.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/platform/file_facts.h"
#include "core/platform/file_stamp.h"
#include "core/platform/leased_file.h"

namespace korrimo::fs::sys {

// The running program's own file, as a full name.
std::string ProgramPath();

// What a name is, followed through symbolic links or not: a missing name is
// kMissing, any other failure throws.  With countLinks, how many names a
// regular file has (which costs Windows an open of it).
EntryFacts FactsOfName(const std::string& name, bool followLinks, bool countLinks);

// A regular file opened for reading, closed when it goes; anything else (a
// FIFO, a device, a directory) fails with code 75 without waiting for it to
// open.  Others may go on writing and deleting it meanwhile.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& name);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // The file's facts as it was opened.
  const FileStamp& Stamp() const { return stamp_; }
  // Reads up to n bytes at offset (at the current position when offset is
  // negative); 0 at the end.
  std::size_t Read(char* into, std::size_t n, std::int64_t offset = -1);

 private:
  std::string name_;
#ifdef _WIN32
  void* handle_ = nullptr;  // the Win32 HANDLE
#else
  int fd_ = -1;
#endif
  FileStamp stamp_;
};

// Reads some bytes into the buffer given, at most the count given; 0 at the end.
using ReadSome = std::function<std::size_t(char* into, std::size_t n)>;

// Reads a whole file whose facts as it was opened are facts into data:
// straight into the text, as large as the file says it is and one byte more,
// and on for as long as it goes on (a file that grows).  A regular file
// reads short only at its end, so a file of the size it said is read with
// one call and costs no room beyond its bytes and that one; a buffer handed
// in again keeps its room.  With stamp, gives facts, whose size matches no
// later look when the file grew or shrank while it was read.
void ReadWhole(const ReadSome& read, const FileStamp& facts, std::string& data, FileStamp* stamp);

// What stands at the name a save writes, looked at without following a link.
struct SaveTargetFacts {
  bool exists = false;
  bool regular = false;
  std::uint64_t links = 1;  // how many names the file has
  // The owner, group and permission bits a new file takes over (POSIX).
  unsigned uid = 0, gid = 0, mode = 0;
};
// The name a symbolic link leads to, over every further link; a link that
// leads nowhere gives the name it points at (a new file is made there).
std::string FollowLinks(const std::string& link);
// A missing name gives exists false; any other failure throws.
SaveTargetFacts FactsOfSaveTarget(const std::string& target);
// The failure for a name that is no regular file (a directory, a device).
[[noreturn]] void ThrowNotRegular(const std::string& name);
// Refuses a file the user may not write (code 70 for a read-only file).
void RefuseIfNotWritable(const std::string& target);
// True when the folder is known, before anything is tried, to take no new
// file (on Windows, whose folders' rights show only when a file is made
// there, never).
bool FolderRefusesNewFiles(const std::string& dir);
// Removes whatever file stands at the name; a missing name is no failure.
void RemoveLeftover(const std::string& path);
// Removes our own temporary file after a failure; a failure here is passed
// over (the failure that brought it here is the one reported).
void RemoveQuietly(const std::string& path) noexcept;

// The look of a checked delete (DeleteTaken) at a file that was read,
// made while the object lives: where the system grants a read lease, it is
// held from the first look to the last (the one held since the read, or a
// new one), so that a writer that opens the file meanwhile is seen.
class DeleteWatch {
 public:
  DeleteWatch(const std::string& name, std::optional<std::chrono::milliseconds> writerQuiet, LeasedFile* held);
  ~DeleteWatch();  // closes what it opened, and held
  DeleteWatch(const DeleteWatch&) = delete;
  DeleteWatch& operator=(const DeleteWatch&) = delete;
  // The look at the file before its delete: kUnchanged while it is still
  // the file that was read, with one name and no writer seen.
  // The file was taken under a private name before its read, and that
  // rename changed its status: where no lease tells, it is looked at by its
  // facts alone (a writer's bytes change its size or time).
  DeleteCheck First(const std::string& name, const FileStamp& stamp);
  // Closes the file before it is deleted.
  void Close();

 private:
  std::string name_;
  std::optional<std::chrono::milliseconds> writerQuiet_;
#ifdef _WIN32
  bool probe_ = false;  // look for a writer with the sharing probe
#else
  LeasedFile* held_ = nullptr;
  int fd_ = -1;
  bool leased_ = false;
  bool busy_ = false;  // a writer was seen when the file was opened
#endif
};
// Deletes the file now at the private name hidden; a failure is reported
// for name.
void DeleteHidden(const std::string& hidden, const std::string& name);

// Gives a file taken under a private name its name back; a name
// taken meanwhile by a new file is left to it, and ours gets a name beside it
// that begins the same way.  False when it keeps its private name (the run's
// journal then stays, and the next run gives it its name back).
bool GiveNameBack(const std::string& hidden, const std::string& name) noexcept;

// Fills into with n bytes from the system's random source.
void RandomBytes(unsigned char* into, std::size_t n);

// Whether a lock's errno means a file system that has no locks: one run at a
// time cannot be made sure of there, and the run goes on as it always did.
bool NoLocksHere(int e);

}  // namespace korrimo::fs::sys
