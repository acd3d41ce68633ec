// The digest's name from the date, and what is taken for a digest's name.
#include "core/platform/clock.h"

#include <gtest/gtest.h>

namespace korrimo {
namespace {

TEST(Clock, DigestNamesFromTheDate) {
  FixedClock c;
  struct Case {
    int y, m, d;
    const char* name;
  } cases[] = {{1996, 12, 12, "12_12_96.txt"}, {2001, 3, 5, "5_3_01.txt"}, {1997, 7, 1, "1_7_97.txt"},
               {2009, 12, 31, "31_12_09.txt"}, {2000, 1, 1, "1_1_00.txt"}};
  for (const auto& k : cases) {
    c.SetDate(k.y, k.m, k.d);
    EXPECT_EQ(DigestFileName(c.Now()), k.name);
    EXPECT_TRUE(LooksLikeDigestName(k.name));
  }
  for (const char* n : {"formpost", "12_12_96.txt.bak", "1_2_3.txt", "a_1_96.txt", "123_1_96.txt", "1_1_96.TXT"})
    EXPECT_FALSE(LooksLikeDigestName(n)) << n;
}

}  // namespace
}  // namespace korrimo
