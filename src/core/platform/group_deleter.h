// Deleting a group of files from a few threads at once.
//
// On a disk that discards freed blocks each delete waits for the device, one
// after another; spread over a few threads the waits overlap.  Each file is
// deleted only when it is still the file that was read (same size, time,
// device and inode), and every file's outcome is reported, in the order the
// files were given, whatever order the deletes happened in.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/file_stamp.h"
#include "core/platform/leased_file.h"

namespace korrimo::fs {

struct StampedName {
  std::string name;  // the name it is deleted by
  std::string shown;  // the name it had in the folder, for the messages (empty: name)
  FileStamp stamp;  // the file's facts as they were when it was read
  // The file still open from its read, with its lease (or none): it is then
  // not opened again to be deleted, and is closed when it has been handled.
  std::unique_ptr<LeasedFile> held;
};

struct DeleteResult {
  enum class Outcome {
    kDeleted,
    kChanged,       // the file is not the one that was read (written to, replaced): kept
    kBeingWritten,  // another process still holds it open for writing: kept
    kGone,     // someone else removed it first
    kFailed,   // stat or delete failed with code: kept
  };
  Outcome outcome = Outcome::kDeleted;
  int code = 0;
};

class GroupDeleter {
 public:
  // The threads that delete, the calling one included; at least 1.
  static unsigned DefaultThreads();

  // Deletes that take less than this (the median of a group) are done on the
  // calling thread alone, for a caller whose other threads have better things
  // to do; a disk that discards takes 150 µs and more.  Zero spreads every
  // group of kSpreadFrom files or more, as the convert command does: even on
  // a file system in memory, where a delete takes a few microseconds, the
  // looks at the files and the freeing of their memory overlap, and only
  // the directory's own updates wait for each other.
  static constexpr std::chrono::microseconds kSlowDelete{50};

  explicit GroupDeleter(unsigned threads = DefaultThreads(), std::chrono::microseconds slowDelete = kSlowDelete);
  ~GroupDeleter();
  GroupDeleter(const GroupDeleter&) = delete;
  GroupDeleter& operator=(const GroupDeleter&) = delete;

  // Deletes the files that are unchanged; results[i] becomes the outcome of
  // files[i].  With writerQuiet, a file that another process still holds
  // open for writing is kept too (StampAndWriterOf, with that quiet time where the
  // system cannot tell).  Returns when every file was handled.  Groups are
  // deleted on the calling thread, and timed, until deletes prove slow; from
  // then on a group of kSpreadFrom files or more is shared with the helper
  // threads (a smaller one is not worth waking them).  The helpers start then
  // and stay until the deleter goes.
  void Delete(const std::vector<StampedName>& files, std::vector<DeleteResult>& results,
              std::optional<std::chrono::milliseconds> writerQuiet = std::nullopt);

  // Groups smaller than this are deleted on the calling thread.
  static constexpr std::size_t kSpreadFrom = 16;

 private:
  void Work();
  void RunShare();
  const unsigned threads_;
  const std::chrono::microseconds slowDelete_;
  bool spread_ = false;               // deletes proved slow
  std::vector<std::jthread> helpers_;
  std::mutex lock_;
  // A plain condition and a flag rather than a stop token: the stop-token
  // wait of condition_variable_any deadlocked with MinGW-w64's threads.
  std::condition_variable wake_;
  std::condition_variable done_;
  bool stopping_ = false;  // set under lock_ when the helpers are to end
  // The group being deleted, set under lock_ before the helpers are woken;
  // the threads take the next file's index one after another.
  const std::vector<StampedName>* files_ = nullptr;
  std::vector<DeleteResult>* results_ = nullptr;
  std::optional<std::chrono::milliseconds> writerQuiet_;
  std::atomic<std::size_t> next_{0};
  std::size_t working_ = 0;  // helpers not yet through the current group
  std::uint64_t generation_ = 0;
};

// The checks and the delete of one file, as Delete does them: the file is
// one taken away under a private name before its read, or one no writer
// opens by its name (DeleteTaken).
DeleteResult DeleteIfUnchanged(const StampedName& file, std::optional<std::chrono::milliseconds> writerQuiet) noexcept;

}  // namespace korrimo::fs
