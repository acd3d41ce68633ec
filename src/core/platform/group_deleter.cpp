#include "core/platform/group_deleter.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>

#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_writing.h"
#include "core/platform/leased_file.h"
#include "core/platform/paths.h"

namespace korrimo::fs {

DeleteResult DeleteIfUnchanged(const StampedName& file, std::optional<std::chrono::milliseconds> writerQuiet) noexcept {
  using Outcome = DeleteResult::Outcome;
  try {
    switch (DeleteTaken(file.name, file.stamp, writerQuiet, file.held.get(), file.shown)) {
      case DeleteCheck::kDeleted: return {Outcome::kDeleted, 0};
      case DeleteCheck::kChanged: return {Outcome::kChanged, 0};
      case DeleteCheck::kBeingWritten: return {Outcome::kBeingWritten, 0};
      case DeleteCheck::kUnchanged: break;  // a look, not a delete: never the answer of one
    }
    return {Outcome::kFailed, CodeFromErrno(EINVAL)};
  } catch (const RuntimeError& e) {
    if (e.code() == err::kFileNotFound) return {Outcome::kGone, 0};
    return {Outcome::kFailed, e.code()};
  } catch (const std::exception&) {
    return {Outcome::kFailed, CodeFromErrno(ENOMEM)};
  }
}

unsigned GroupDeleter::DefaultThreads() {
  // A handful of deletes in flight hides most of a discarding disk's wait;
  // more threads only crowd the directory's lock.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 4 : std::min(8u, cores);
}

GroupDeleter::GroupDeleter(unsigned threads, std::chrono::microseconds slowDelete)
    : threads_(threads == 0 ? 1 : threads), slowDelete_(slowDelete), spread_(slowDelete.count() <= 0) {}

GroupDeleter::~GroupDeleter() {
  // The helpers go before the lock and the conditions they wait on.
  {
    std::lock_guard<std::mutex> held(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  helpers_.clear();
}

void GroupDeleter::Delete(const std::vector<StampedName>& files, std::vector<DeleteResult>& results,
                          std::optional<std::chrono::milliseconds> writerQuiet) {
  const SerializedHookCalls serialized;
  results.assign(files.size(), DeleteResult{});
  if (threads_ > 1 && spread_ && files.size() >= kSpreadFrom && helpers_.empty()) {
    try {
      while (helpers_.size() + 1 < threads_)
        helpers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No more threads to be had: the ones there are do the work.
    }
  }
  if (files.size() < kSpreadFrom || helpers_.empty()) {
    // Each delete is timed; the median decides, so that a thread that lost
    // the processor for a moment on a busy machine does not.
    std::vector<std::chrono::steady_clock::duration> took(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      results[i] = DeleteIfUnchanged(files[i], writerQuiet);
      took[i] = std::chrono::steady_clock::now() - start;
    }
    if (!took.empty()) {
      const auto middle = took.begin() + static_cast<std::ptrdiff_t>(took.size() / 2);
      std::nth_element(took.begin(), middle, took.end());
      if (*middle >= slowDelete_) spread_ = true;
    }
    return;
  }
  {
    std::lock_guard<std::mutex> held(lock_);
    files_ = &files;
    results_ = &results;
    writerQuiet_ = writerQuiet;
    next_.store(0, std::memory_order_relaxed);
    working_ = helpers_.size();
    ++generation_;
  }
  wake_.notify_all();
  RunShare();
  std::unique_lock<std::mutex> held(lock_);
  done_.wait(held, [&] { return working_ == 0; });
  files_ = nullptr;
  results_ = nullptr;
}

void GroupDeleter::RunShare() {
  const std::vector<StampedName>& files = *files_;
  std::vector<DeleteResult>& results = *results_;
  for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < files.size();)
    results[i] = DeleteIfUnchanged(files[i], writerQuiet_);
}

void GroupDeleter::Work() {
  const SerializedHookCalls serialized;
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> held(lock_);
      wake_.wait(held, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    RunShare();
    std::lock_guard<std::mutex> held(lock_);
    if (--working_ == 0) done_.notify_one();
  }
}

}  // namespace korrimo::fs
