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
FileProbe StampAndWriterOf(const std::string& name, std::chrono::milliseconds quiet);

// A regular file opened for reading without following a link, looked at for a
// writer as StampAndWriterOf does, on the descriptor that is then read: where the
// system grants it, a read lease is held while the object lives, so no
// process can open the file for writing between the look and the read (its
// open waits until the lease goes).  Fails as StampAndWriterOf does.
class LeasedFile;
namespace sys {
class DeleteWatch;
}  // namespace sys
enum class DeleteCheck { kDeleted, kUnchanged, kChanged, kBeingWritten };

// Whether the file is still the one that was read: kUnchanged, or kChanged
// (another size, time, device or inode, or no regular file), or
// kBeingWritten (a writer broke the lease of held since its read, or the
// file has a second name: a mail program still delivering it links a
// temporary file to it).  A file held under its lease is looked at by its
// lease alone (no writer can have changed it without breaking it).  Deletes
// nothing.  A file that is gone fails with code 53.
DeleteCheck ChangeSinceRead(const std::string& name, const FileStamp& stamp, const LeasedFile* held = nullptr);

// Deletes a file that was taken away from its name under a private one
// before it was read (TakeName), when it is still the one that was read and,
// with writerQuiet, no writer holds it (as StampAndWriterOf tells: where a lease is
// granted, it is held until this last look, so a writer that opened the file
// meanwhile is seen): no writer
// can open it by its name any more, so one look is the last word.  With held,
// the file as opened for its read (its lease is the one looked at; closed
// afterwards).  A file with a second name is kept too.  Deletes nothing otherwise and says why; a file that is gone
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
  friend DeleteCheck ChangeSinceRead(const std::string&, const FileStamp&, const LeasedFile*);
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
