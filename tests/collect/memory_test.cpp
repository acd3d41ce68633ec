// The memory a run on standard input loads: only the keys it asks about and
// the deliveries under way, which must answer exactly as the whole memory.
#include "collect/memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace korrimo::collect::test {
namespace {

using korrimo::test::ReadBytes;
using korrimo::test::TempDir;
using korrimo::test::WriteBytes;

const std::string kAsked = "sha256 " + std::string(32, '1') + std::string(32, '2');   // in most files
const std::string kAbsent = "sha256 " + std::string(64, '3');                        // asked, in none
const std::string kOther = "sha256 " + std::string(64, '4');                         // not asked
const std::string kUnderWay = "sha256 " + std::string(64, '5');                      // its delivery under way

std::string Lines(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

struct Case {
  const char* what;
  std::string text;
};

std::vector<Case> Cases() {
  const std::string pending = "pending " + kAsked + "\t/f/.korrimo-collect.p1.1";
  const std::string underWay = "pending " + kUnderWay + "\t/f/.korrimo-collect.p2.1\t/f/with\\ttab";
  std::string crowded;  // more dead lines than live ones: compacted
  for (int i = 0; i < 5000; ++i) crowded += pending + "\n";
  return {
      {"empty", ""},
      {"keys and completed deliveries", Lines({pending, kAsked, kOther, "maildir 1.x", "message-id <a@x>"})},
      {"a delivery under way, named twice", Lines({kOther, underWay, "pending " + kUnderWay + "\t/f/b", kAsked})},
      {"a delivery whose key stands before it", Lines({kUnderWay, kAsked, underWay})},
      {"a delivery whose key a damaged line kept by half", Lines({underWay, "sha256-tail " + std::string(32, '5')})},
      {"ended on Windows", Lines({pending, kAsked, underWay, kOther}, "\r\n")},
      {"keys kept by half their digest", Lines({"sha256-tail " + std::string(32, '2'), "sha256 " + std::string(32, '4')})},
      {"a damaged line", Lines({kAsked, "sha256 " + std::string(30, '4') + "x" + std::string(33, '4'), "nonsense"})},
      {"a last line cut short", Lines({kAsked, kOther}) + "pending " + kUnderWay},
      {"a last line without its line feed", Lines({kOther}) + kAsked},
      {"due to be compacted", crowded + Lines({kAsked, underWay})},
  };
}

TEST(PartialMemory, AnswersForWhatItWasAskedAsTheWholeMemoryAndLoadsTheRestWhenAskedMore) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    TempDir a, b;
    const std::string wholeFile = a / kMemoryFileName, partFile = b / kMemoryFileName;
    WriteBytes(wholeFile, c.text);
    WriteBytes(partFile, c.text);
    Memory whole(wholeFile);
    Memory part(partFile, {kAsked, kAbsent});
    EXPECT_EQ(part.Notes(), whole.Notes());
    ASSERT_EQ(part.Interrupted().size(), whole.Interrupted().size());
    for (std::size_t i = 0; i < whole.Interrupted().size(); ++i) {
      EXPECT_EQ(part.Interrupted()[i].key, whole.Interrupted()[i].key);
      EXPECT_EQ(part.Interrupted()[i].temps, whole.Interrupted()[i].temps);
    }
    for (const std::string& key : {kAsked, kAbsent}) EXPECT_EQ(part.Has(key), whole.Has(key)) << key;
    // A run's own delivery, as the collector commits it.
    for (Memory* m : {&whole, &part}) {
      m->Begin({kAbsent, {"/f/.korrimo-collect.p3.1"}});
      m->Commit();
      m->Add(kAbsent);
      m->Commit();
      m->Add(kAsked);
    }
    EXPECT_EQ(ReadBytes(partFile), ReadBytes(wholeFile));
    // Asked about another key, with a key queued and not yet committed.
    EXPECT_EQ(part.Has(kOther), whole.Has(kOther));
    EXPECT_TRUE(part.Has(kAsked));
    EXPECT_EQ(part.Has(kUnderWay), whole.Has(kUnderWay));
    EXPECT_EQ(part.Keys(), whole.Keys());
    part.Commit();
    whole.Commit();
    EXPECT_EQ(ReadBytes(partFile), ReadBytes(wholeFile));
  }
}

}  // namespace
}  // namespace korrimo::collect::test
