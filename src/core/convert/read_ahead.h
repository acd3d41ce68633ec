// Work on a sequence of items done a few items ahead of the thread that takes
// them, by a crew of threads, and handed out in the sequence's order.
//
// The convert command opens and reads the files of a group this way: on a
// file system in memory a file's open, lease and read cost more than its
// decoding and its record, and the opens of different files do not wait for
// each other, while the records must still be made one after another, in
// order.  A short sequence is worked on by the taking thread itself, when it
// takes each item: waking the crew would cost more than it saves.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/platform/fault_hook.h"

namespace korrimo {

template <typename Item>
class ReadAhead {
 public:
  // The work on one item; it must not throw (a failure is kept in the item,
  // for the taker to act on).
  using Work = std::function<void(Item&)>;

  // Sequences shorter than this are worked on by the taking thread.
  static constexpr std::size_t kCrewFrom = 16;

  // helpers: the crew's threads besides the taking one (none: every item is
  // worked on when it is taken); window: how many items at most are worked
  // on, or done, and not yet taken.
  ReadAhead(unsigned helpers, std::size_t window, Work work)
      : helpers_(helpers), window_(std::max<std::size_t>(window, 4)), work_(std::move(work)) {}

  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> held(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    crew_.clear();  // joins: the threads go before the lock and the conditions
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Starts on a new sequence; the last one was taken whole or dropped.
  // Without crewAllowed every item is worked on when it is taken.
  void Begin(std::vector<Item> items, bool crewAllowed = true) {
    const bool crew = crewAllowed && helpers_ > 0 && items.size() >= kCrewFrom && StartCrew();
    {
      std::lock_guard<std::mutex> held(lock_);
      items_ = std::move(items);
      done_ = std::make_unique<std::atomic<bool>[]>(items_.size());
      handedOut_ = 0;
      taken_.store(0);
      end_ = crew ? items_.size() : 0;  // nothing for the crew of a short sequence
    }
    wake_.notify_all();
  }

  bool HasNext() const { return taken_.load(std::memory_order_relaxed) < items_.size(); }

  // The next item with its work done, in the sequence's order.  The crew's
  // items are handed over without a lock: the taker looks at the item's
  // flag.  When the crew is behind, an item no crew thread has started on
  // is worked on here, so that a crew thread that lost its processor to
  // another program holds the taker up for the item it works on at most:
  // the taker waits, on the condition, only for an item a crew thread is
  // working on.
  Item Next() {
    const std::size_t i = taken_.load(std::memory_order_relaxed);
    if (i >= end_) {
      work_(items_[i]);  // not the crew's: worked on here
    } else if (!done_[i].load(std::memory_order_acquire)) {
      std::unique_lock<std::mutex> held(lock_);
      if (handedOut_ == i) {
        handedOut_ = i + 1;
        held.unlock();
        work_(items_[i]);
      } else {
        takerWaiting_ = true;
        ready_.wait(held, [&] { return done_[i].load(std::memory_order_acquire); });
        takerWaiting_ = false;
      }
    }
    taken_.store(i + 1);
    // The crew sleeps while the window is full; it is woken when a quarter
    // of the window is free again, not at every item.
    if (sleepers_.load() > 0 && (i + 1) % (window_ / 4) == 0) {
      std::lock_guard<std::mutex> held(lock_);
      wake_.notify_all();
    }
    return std::move(items_[i]);
  }

  // The items not yet taken are let go (their work done or not): waits for
  // the work the crew is doing on them, then destroys them.
  void Drop() {
    std::unique_lock<std::mutex> held(lock_);
    end_ = handedOut_;  // no more work handed out
    takerWaiting_ = true;
    ready_.wait(held, [&] { return busy_ == 0; });
    takerWaiting_ = false;
    items_.clear();
    done_.reset();
    handedOut_ = end_ = 0;
    taken_.store(0);
  }

 private:
  bool StartCrew() {
    try {
      while (crew_.size() < helpers_) crew_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      // No more threads to be had: the ones there are do the work.
    }
    return !crew_.empty();
  }

  bool WorkToHandOut() const { return handedOut_ < end_ && handedOut_ < taken_.load() + window_; }

  void Serve() {
    // The crew's calls of a test's fault hook are made one at a time.
    const fs::SerializedHookCalls serialized;
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
      if (!stopping_ && !WorkToHandOut()) {
        ++sleepers_;
        wake_.wait(held, [&] { return stopping_ || WorkToHandOut(); });
        --sleepers_;
      }
      if (stopping_) return;
      const std::size_t i = handedOut_++;
      ++busy_;
      Item& item = items_[i];
      held.unlock();
      work_(item);
      done_[i].store(true, std::memory_order_release);
      held.lock();
      --busy_;
      if (takerWaiting_) ready_.notify_one();
    }
  }

  const unsigned helpers_;
  const std::size_t window_;
  const Work work_;
  std::vector<std::jthread> crew_;
  std::mutex lock_;
  std::condition_variable wake_;   // work to hand out, or the end
  std::condition_variable ready_;  // an item's work done, for a taker that waits
  // The sequence; items_ and done_ change only while the crew has no item.
  std::vector<Item> items_;
  std::unique_ptr<std::atomic<bool>[]> done_;
  std::atomic<std::size_t> taken_{0};  // the items taken so far
  std::atomic<int> sleepers_{0};       // crew threads waiting for work
  // Under lock_:
  std::size_t handedOut_ = 0;  // the items given to the crew so far
  std::size_t end_ = 0;        // the crew works on the items before this one (read by the taker)
  std::size_t busy_ = 0;       // items the crew is working on
  bool takerWaiting_ = false;
  bool stopping_ = false;
};

}  // namespace korrimo
