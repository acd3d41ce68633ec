#include "core/convert/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace korrimo {
namespace {

struct Job {
  int index = 0;
  int result = 0;
  int timesWorked = 0;
  std::thread::id workedOn;
  std::shared_ptr<int> alive;  // counts the jobs still in existence
};

std::vector<Job> Jobs(int n, const std::shared_ptr<int>& alive = nullptr) {
  std::vector<Job> jobs(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    jobs[static_cast<std::size_t>(i)].index = i;
    jobs[static_cast<std::size_t>(i)].alive = alive;
  }
  return jobs;
}

TEST(ReadAhead, ItemsComeInOrderWorkedOnceAndNoFurtherAheadThanTheWindow) {
  struct Case {
    unsigned helpers;
    int items;
    bool onTakersThread;  // a short sequence, or no crew: every item worked on by the taker
  };
  const Case cases[] = {{0, 100, true}, {3, 10, true}, {3, 500, false}, {1, 64, false}};
  constexpr std::size_t kWindow = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.helpers << " helpers, " << c.items << " items");
    std::atomic<int> started{0};
    std::atomic<int> taken{0};
    std::atomic<int> furthest{0};
    ReadAhead<Job> ahead(c.helpers, kWindow, [&](Job& j) {
      const int lead = ++started - taken.load();
      for (int f = furthest.load(); lead > f && !furthest.compare_exchange_weak(f, lead);) {
      }
      j.result = j.index * 3 + 1;
      ++j.timesWorked;
      j.workedOn = std::this_thread::get_id();
    });
    // Two sequences one after the other, the crew kept between them.
    for (int round = 0; round < 2; ++round) {
      ahead.Begin(Jobs(c.items));
      int next = 0;
      while (ahead.HasNext()) {
        const Job j = ahead.Next();
        ++taken;
        ASSERT_EQ(j.index, next++);
        EXPECT_EQ(j.result, j.index * 3 + 1);
        EXPECT_EQ(j.timesWorked, 1);
        // With a crew, an item no crew thread has started on when its turn
        // comes is worked on by the taker.
        if (c.onTakersThread) {
          EXPECT_EQ(j.workedOn, std::this_thread::get_id());
        }
      }
      EXPECT_EQ(next, c.items);
      taken = 0;
      started = 0;
    }
    EXPECT_LE(furthest.load(), static_cast<int>(kWindow) + 1);
  }
}

TEST(ReadAhead, DroppedItemsAreLetGoAndNoneIsWorkedOnAfterwards) {
  auto alive = std::make_shared<int>(0);
  std::atomic<int> worked{0};
  ReadAhead<Job> ahead(4, 16, [&](Job& j) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    j.result = 1;
    ++worked;
  });
  ahead.Begin(Jobs(300, alive));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ahead.Next().index, i);
  ahead.Drop();
  EXPECT_FALSE(ahead.HasNext());
  // Every job is gone, and the crew stopped: at most the window's worth was
  // worked on beyond what was taken.
  EXPECT_EQ(alive.use_count(), 1);
  const int afterDrop = worked.load();
  EXPECT_LE(afterDrop, 5 + 16 + 1);
  // Many times the 200 microseconds of one job, so a helper still at work would show in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(worked.load(), afterDrop);

  // The next sequence starts afresh.
  ahead.Begin(Jobs(40));
  int n = 0;
  while (ahead.HasNext()) {
    const Job j = ahead.Next();
    EXPECT_EQ(j.index, n++);
    EXPECT_EQ(j.result, 1);
  }
  EXPECT_EQ(n, 40);
}

}  // namespace
}  // namespace korrimo
