// What a name is: the file lookup, links and the facts that tell one file
// from another (size, time, device, inode).
#pragma once

#include <cstdint>
#include <string>

#include "core/platform/file_stamp.h"

namespace korrimo::fs {

FileStamp TargetStamp(const std::string& name);
// The time of the file's last change of any kind, its contents or what it
// is (its names, owner, mode; also a modification time set back), in
// nanoseconds since 1970: the status change time (on Windows the change
// time of the file's basic facts).
std::int64_t ChangeTime(const std::string& name);
// The facts of the name itself: a symbolic link is not followed.
FileStamp EntryStamp(const std::string& name);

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
  enum class Kind { kMissing, kRegular, kLink, kDirectory, kFifo, kOther };
  Kind kind = Kind::kMissing;
  // Owned by the user the program runs as (on Windows, whose files carry no
  // owner this program can compare, always true).
  bool mine = false;
  std::uint64_t links = 0;  // how many names the file has
};
EntryFacts FactsOfEntry(const std::string& name);
// The same for what the name finds, following symbolic links.
EntryFacts FactsOfTarget(const std::string& name);
// What keeps a name from being a file the program may keep its own data in,
// in words that follow the name ("is a named pipe", "is a symbolic link",
// "is a folder", "is a device or a socket", "belongs to another user"); ""
// for a regular file of the user's own, or nothing at all.
std::string NotOwnRegularFile(const EntryFacts& facts);

// The facts of the running program's own file, whatever name it goes by now.
FileStamp ProgramFileStamp();

}  // namespace korrimo::fs
