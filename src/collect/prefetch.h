// Reading, keying and parsing the messages of a Maildir ahead of their
// delivery, on a few threads: the delivery (writing, syncing, linking) stays
// on the calling thread and in the messages' order, while the next messages'
// reading and MIME parsing (about half of a message's cost) goes on beside
// it.  At most a window of messages is held at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collect/formposts.h"

namespace korrimo::collect {

struct PreparedMessage {
  int readFailure = 0;    // the code when the file could not be read, else 0
  std::string failure;    // and its words
  std::string key;        // ContentKey of the bytes
  MessageFormposts found;
};

class Prefetcher {
 public:
  // paths are read in their order; threads 0 does everything in Take().
  Prefetcher(std::vector<std::string> paths, unsigned threads);
  ~Prefetcher();
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;

  std::size_t Size() const { return paths_.size(); }
  // The message at place i, waiting for it; places are taken in order.
  // An allocation failure of a worker is thrown here.
  PreparedMessage Take(std::size_t i);

  // How many threads to use on this machine.
  static unsigned DefaultThreads();

 private:
  // Ahead by more than a batch of deliveries (256 messages), so that the
  // workers go on while a batch is written and linked; and never holding
  // more than kWindowBytes of formposts, whatever their size.
  static constexpr std::size_t kWindow = 1024;
  static constexpr std::size_t kWindowBytes = 32 << 20;
  struct Slot {
    bool ready = false;
    PreparedMessage message;
    std::exception_ptr error;
  };
  void Work();
  static void Prepare(const std::string& path, PreparedMessage& out, std::string& buffer);

  std::vector<std::string> paths_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable ready_;  // Take() waits on it for its place
  std::condition_variable space_;  // the workers wait on it for room in the window
  std::size_t next_ = 0;           // the next place a worker takes
  std::size_t taken_ = 0;          // the places before this one were taken by Take()
  std::size_t awaited_ = SIZE_MAX; // the place Take() waits for
  unsigned idle_ = 0;              // workers waiting for room
  std::size_t heldBytes_ = 0;      // formposts prepared and not taken yet
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace korrimo::collect
