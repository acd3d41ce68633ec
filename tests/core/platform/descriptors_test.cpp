// Growing the table of open files once, ahead of the files a run holds.
#include "platform/descriptors.h"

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
#endif

TEST(DescriptorTable, GrowsToHoldTheHighestDescriptorAndKeepsNoFileOpen) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no table of numbered descriptors to grow";
#else
  if (TableSize() < 0) GTEST_SKIP() << "this system does not report the table's size";
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 2400) GTEST_SKIP() << "the limit on open files is too low";
  ASSERT_LT(TableSize(), 2048) << "the table is large already";
  const int lowest = LowestFree();

  ReserveDescriptorTable(2300);
  EXPECT_GT(TableSize(), 2300);
  EXPECT_EQ(::fcntl(2300, F_GETFD), -1) << "the copy made to grow the table is still open";
  EXPECT_EQ(LowestFree(), lowest) << "a file was left open";
#endif
}

TEST(DescriptorTable, StaysWithinTheLimitOnOpenFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no table of numbered descriptors to grow";
#else
  if (TableSize() < 0) GTEST_SKIP() << "this system does not report the table's size";
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  struct rlimit lower = limit;
  lower.rlim_cur = 600;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < lower.rlim_cur) GTEST_SKIP() << "the limit is lower already";
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lower), 0);
  ReserveDescriptorTable(100000);
  const long size = TableSize();
  ::setrlimit(RLIMIT_NOFILE, &limit);
  // Grown as far as the limit lets a descriptor be, not refused.
  EXPECT_GE(size, 599);
  EXPECT_LE(size, 1024);
#endif
}

}  // namespace
}  // namespace korrimo::fs
