#include "collect/prefetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "collect/keys.h"
#include "collect/spool.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_reading.h"

namespace korrimo::collect {

unsigned Prefetcher::DefaultThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(4u, cores - 1);
}

Prefetcher::Prefetcher(std::vector<std::string> paths, unsigned threads)
    : paths_(std::move(paths)), slots_(kWindow) {
  InitMime();  // once, before any thread parses
  if (paths_.size() < 2) threads = 0;
  for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
}

Prefetcher::~Prefetcher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  space_.notify_all();
  for (std::thread& t : workers_) t.join();
}

namespace {

// A message up to this size is read whole and parsed from memory, the
// quicker way for the small messages mail mostly is; a larger one is parsed
// from its file, so that no message is held whole whatever its size.
constexpr std::int64_t kReadWhole = 1 << 20;

// A large message, read from its file where it stands.
void PrepareFromFile(const std::string& path, PreparedMessage& out) {
  const int fd = fs::detail::HookedCall(fs::SysOp::kOpen, path, [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) ThrowErrno(errno, path, FileOp::kOpenRead);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) ThrowErrno(errno, path);
  if (const std::string heavy = WhyTooHeavyToParse(fd, 0, st.st_size); !heavy.empty()) {
    out.readFailure = err::kOutOfMemory;
    out.failure = "the message is too large to read (" + heavy + ")";
    return;
  }
  out.key = ContentKeyOfFile(fd, 0, st.st_size, path);
  out.found = FindFormpostsInFile(fd, 0, st.st_size);
}

}  // namespace

void Prefetcher::Prepare(const std::string& path, PreparedMessage& out, std::string& buffer) {
  try {
    if (fs::TargetStamp(path).size > kReadWhole) {
      PrepareFromFile(path, out);
      return;
    }
    fs::ReadFileInto(path, buffer);
    out.key = ContentKey(buffer);
    out.found = FindFormposts(buffer);
  } catch (const RuntimeError& e) {
    out = PreparedMessage{};
    out.readFailure = e.code();
    out.failure = CauseSentence(e);
  } catch (const std::bad_alloc&) {
    // A message larger than the memory the collector may use is passed over
    // like one that cannot be read, so that it does not keep the messages
    // after it from being collected; its memory is given back first.
    std::string().swap(buffer);
    out = PreparedMessage{};
    out.readFailure = err::kOutOfMemory;
    out.failure = "a formpost larger than the memory allowed";
  }
}

void Prefetcher::Work() {
  std::string buffer;
  for (;;) {
    std::size_t i;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_;
      space_.wait(lock, [&] {
        return stop_ || (next_ < paths_.size() && next_ < taken_ + kWindow && (heldBytes_ < kWindowBytes || next_ == taken_));
      });
      --idle_;
      if (stop_) return;
      i = next_++;
    }
    Slot done;
    try {
      Prepare(paths_[i], done.message, buffer);
    } catch (...) {
      done.error = std::current_exception();
    }
    std::size_t bytes = 0;
    for (const std::string& f : done.message.found.formposts) bytes += f.size();
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done.ready = true;
      heldBytes_ += bytes;
      slots_[i % kWindow] = std::move(done);
      wake = awaited_ == i;
    }
    if (wake) ready_.notify_one();
  }
}

PreparedMessage Prefetcher::Take(std::size_t i) {
  if (workers_.empty()) {
    PreparedMessage out;
    std::string buffer;
    Prepare(paths_[i], out, buffer);
    return out;
  }
  Slot slot;
  bool wake;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    awaited_ = i;
    ready_.wait(lock, [&] { return slots_[i % kWindow].ready; });
    awaited_ = SIZE_MAX;
    slot = std::move(slots_[i % kWindow]);
    slots_[i % kWindow] = Slot{};
    taken_ = i + 1;
    const bool overBytes = heldBytes_ >= kWindowBytes;
    for (const std::string& f : slot.message.found.formposts) heldBytes_ -= std::min(heldBytes_, f.size());
    // Idle workers are woken once a quarter of the window is free again,
    // not for every place, or when the bytes held no longer stop them.
    wake = idle_ > 0 && next_ < paths_.size() &&
           (taken_ + kWindow - next_ >= kWindow / 4 || (overBytes && heldBytes_ < kWindowBytes));
  }
  if (wake) space_.notify_all();
  if (slot.error) std::rethrow_exception(slot.error);
  return std::move(slot.message);
}

}  // namespace korrimo::collect
