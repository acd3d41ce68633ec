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
  std::string name;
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

  // With privateFolders, each thread that shares a group hides the files it
  // deletes for their last look in a private folder of its own beside them
  // (DeleteIfStill's hideIn), made when it is first needed: the deletes then
  // wait for each other only at the rename out of the files' folder.  A
  // group deleted on the calling thread alone hides them beside themselves.
  // Such a folder stays until RemovePrivateFolders.
  explicit GroupDeleter(unsigned threads = DefaultThreads(), std::chrono::microseconds slowDelete = kSlowDelete,
                        bool privateFolders = false);
  ~GroupDeleter();
  GroupDeleter(const GroupDeleter&) = delete;
  GroupDeleter& operator=(const GroupDeleter&) = delete;

  // Deletes the files that are unchanged; results[i] becomes the outcome of
  // files[i].  With writerQuiet, a file that another process still holds
  // open for writing is kept too (ProbeFile, with that quiet time where the
  // system cannot tell).  Returns when every file was handled.  Groups are
  // deleted on the calling thread, and timed, until deletes prove slow; from
  // then on a group of kSpreadFrom files or more is shared with the helper
  // threads (a smaller one is not worth waking them).  The helpers start then
  // and stay until the deleter goes.
  void Delete(const std::vector<StampedName>& files, std::vector<DeleteResult>& results,
              std::optional<std::chrono::milliseconds> writerQuiet = std::nullopt);

  // Groups smaller than this are deleted on the calling thread.
  static constexpr std::size_t kSpreadFrom = 16;

  // Makes the deletes in the private folders durable: after a group's
  // deletes, once the files' folder itself was synced, so that a file whose
  // rename out of it was made durable is found in a private folder until
  // its delete is.
  void SyncPrivateFolders();
  // Removes the private folders; one that still holds a file (one that could
  // not be given its name back) stays.  False when one stays.
  bool RemovePrivateFolders() noexcept;

 private:
  void Work(std::size_t slot);
  void RunShare(std::size_t slot);
  // The private folder of the thread in slot (0: the calling thread) for a
  // file in dir, made on its first use; empty where none could be made, or
  // for a file in another folder than the first one's.
  const std::string& PrivateFolder(std::size_t slot, const std::string& dir);

  const unsigned threads_;
  const std::chrono::microseconds slowDelete_;
  const bool privateFolders_;
  std::string foldersIn_;             // the folder the private folders are in
  std::vector<std::string> folders_;  // by slot; empty until made
  std::vector<char> tried_;           // by slot: made, or could not be (a byte each: the threads set theirs at once)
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

// The checks and the delete of one file, as Delete does them.
// hideIn as for DeleteIfStill.
DeleteResult DeleteIfUnchanged(const StampedName& file, std::optional<std::chrono::milliseconds> writerQuiet,
                               const std::string& hideIn = {}) noexcept;

}  // namespace korrimo::fs
