// The names mail clients give the formposts they save, in their sequence.
#include "collect/names.h"

#include <gtest/gtest.h>

#include "collect/formposts.h"

namespace korrimo::collect::test {
namespace {

// Checks that FormpostName and FormpostNamePlace undo each other at sampled places, and which file
// names IsFormpostFileName accepts.
TEST(FormpostNames, FollowTheMailClientsSequence) {
  // The number overwrites the end of "formpost", keeping eight characters: 10 gives formpo10.
  // "form" itself stays whole, so 12345 makes nine.
  const std::pair<unsigned, const char*> names[] = {{0, "formpost"}, {1, "formpos1"}, {9, "formpos9"},
                                                    {10, "formpo10"}, {99, "formpo99"}, {100, "formp100"},
                                                    {999, "formp999"}, {1000, "form1000"}, {12345, "form12345"}};
  for (const auto& [n, name] : names) {
    EXPECT_EQ(FormpostName(n), name);
    EXPECT_EQ(FormpostNamePlace(name), n) << name;
  }
  // Place 0 is spelled formpost, not formpos0; formpo1 and formp10 drop more letters than their
  // digits replace.
  for (const char* no : {"formpos0", "formpo01", "formpo1", "form", "formposts", "formp10", "formulas", "xformpost"})
    EXPECT_FALSE(FormpostNamePlace(no).has_value()) << no;
  // Letter case does not matter here.
  for (const char* yes : {"POSTDATA.ATT", "postdata.att", "FORMPOST", "FormPos7", "formp123"})
    EXPECT_TRUE(IsFormpostFileName(yes)) << yes;
  // Beginning with "form" is not enough.
  for (const char* no : {"postdata.txt", "formular.pdf", "formpos", "form.txt"})
    EXPECT_FALSE(IsFormpostFileName(no)) << no;
}

}  // namespace
}  // namespace korrimo::collect::test
