// Reading a file another program may still be writing, and deleting it only
// when it is still the file that was read.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/file_stamp.h"

namespace korrimo::fs {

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
namespace sys {
class DeleteWatch;
}  // namespace sys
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
// file that fails that look is given its name back.  With held, the file as
// it was opened for its read, still open: its lease is the one looked at
// before the delete, and the file is not opened again; held is closed
// afterwards.  With hideIn, a private folder beside the file (in the same
// folder, named with kDeletingPrefix), the private name is made in it rather
// than beside the file: the folder's own updates are then one rename a file,
// and the deletes in private folders of their own do not wait for each
// other.  A file that is gone fails with code 53.
DeleteCheck DeleteIfStill(const std::string& name, const FileStamp& stamp,
                          std::optional<std::chrono::milliseconds> writerQuiet, LeasedFile* held = nullptr,
                          const std::string& hideIn = {});

// Deletes a file that was taken away from its name under a private one
// before it was read (TakeName), when it is still the one that was read and,
// with writerQuiet, no writer holds it (as DeleteIfStill looks): no writer
// can open it by its name any more, so one look is the last word.  With held,
// the file as opened for its read (its lease is the one looked at; closed
// afterwards).  Deletes nothing otherwise and says why; a file that is gone
// fails with code 53.
// The fault hook sees the delete as one of shown (the name the file had; of
// name when empty).
DeleteCheck DeleteTaken(const std::string& name, const FileStamp& stamp,
                        std::optional<std::chrono::milliseconds> writerQuiet, LeasedFile* held = nullptr,
                        const std::string& shown = {});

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
  friend class sys::DeleteWatch;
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

}  // namespace korrimo::fs
