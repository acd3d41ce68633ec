// Growing the table of open files once, ahead of the files a run holds.
// (Windows has no table of numbered descriptors: nothing to test there.)
#include "core/platform/descriptors.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>
#endif

namespace korrimo::fs {
namespace {

#ifndef _WIN32
// The size of this process's table, as Linux reports it; -1 elsewhere.
long TableSize() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "FDSize:") {
      long n = -1;
      in >> n;
      return n;
    }
    std::getline(in, key);
  }
  return -1;
}

// The lowest descriptor a new file gets, its descriptor given back.
int LowestFree() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  return fd;
}

// The process's limit on open files at hand.  The table never shrinks: a
// test that finds it grown already (by an earlier test in the same process)
// cannot tell and skips.
class DescriptorTable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TableSize() < 0) GTEST_SKIP() << "this system does not report the table's size";
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit_), 0);
  }
  struct rlimit limit_ {};
};

TEST_F(DescriptorTable, GrowsToHoldTheHighestDescriptorAndKeepsNoFileOpen) {
  if (limit_.rlim_cur != RLIM_INFINITY && limit_.rlim_cur < 2400) GTEST_SKIP() << "the limit on open files is too low";
  if (TableSize() >= 2048) GTEST_SKIP() << "the table is large already";
  const int lowest = LowestFree();

  ReserveDescriptorTable(2300);
  EXPECT_GT(TableSize(), 2300);
  EXPECT_EQ(::fcntl(2300, F_GETFD), -1) << "the copy made to grow the table is still open";
  EXPECT_EQ(LowestFree(), lowest) << "a file was left open";
}

TEST_F(DescriptorTable, StaysWithinTheLimitOnOpenFiles) {
  struct rlimit lower = limit_;
  lower.rlim_cur = 600;
  if (limit_.rlim_cur != RLIM_INFINITY && limit_.rlim_cur < lower.rlim_cur) GTEST_SKIP() << "the limit is lower already";
  if (TableSize() >= 600) GTEST_SKIP() << "the table is large already";
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lower), 0);
  ReserveDescriptorTable(100000);
  const long size = TableSize();
  ::setrlimit(RLIMIT_NOFILE, &limit_);
  // Grown as far as the limit lets a descriptor be, not refused.
  EXPECT_GE(size, 599);
  EXPECT_LE(size, 1024);
}
#endif

}  // namespace
}  // namespace korrimo::fs
