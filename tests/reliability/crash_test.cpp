// A conversion killed (SIGKILL) at random moments loses no submission: after
// every kill each formpost file is still there unchanged or its complete
// record is in the digest, and a following run converts the rest.
//
// The moments are drawn from a seeded generator; set KORRIMO_CRASH_SEED to
// repeat a failing sequence (the seed and the moment are in the message).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "reliability/child_process.h"
#include "reliability/submissions.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

constexpr const char* kDigest = "1_7_97.txt";
constexpr int kFiles = 2000;
constexpr int kRounds = 5;
constexpr int kKillsPerRound = 6;

std::uint32_t Seed() {
  if (const char* s = std::getenv("KORRIMO_CRASH_SEED")) return static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
  return 20261220;
}

TEST(CrashSafety, AConversionKilledAtRandomMomentsLosesNoSubmission) {
  const std::uint32_t seed = Seed();
  std::mt19937 rng(seed);
  TempDir app;
  const std::string out = app / "child.out";

  // How long a whole run takes here: the kills fall anywhere within it.
  std::chrono::microseconds whole{};
  {
    TempDir dir;
    const auto subs = MakeSubmissions(kFiles, seed);
    WriteSubmissions(dir.path(), subs);
    const auto start = std::chrono::steady_clock::now();
    const ChildResult r = RunConvertChild(dir.path(), app.path(), out);
    whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
    ASSERT_TRUE(NothingLost(dir.path(), kDigest, subs));
  }

  int kills = 0;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    const auto subs = MakeSubmissions(kFiles, seed + static_cast<std::uint32_t>(round) + 1);
    WriteSubmissions(dir.path(), subs);
    for (int k = 0; k < kKillsPerRound; ++k) {
      // Within the time that the files still left take.
      const long left = static_cast<long>(FilesIn(dir.path()).size());
      const long bound = std::max(1000L, static_cast<long>(whole.count()) * left / kFiles);
      const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, bound)(rng));
      SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", kill " +
                   std::to_string(k) + " after " + std::to_string(delay.count()) + " us");
      ConvertChild child({dir.path(), app.path(), "form*"}, out);
      std::this_thread::sleep_for(delay);
      child.Kill();
      const ChildResult r = child.Wait();
      ASSERT_TRUE(NothingLost(dir.path(), kDigest, subs));
      if (!r.killed) break;  // it finished before the kill: the next round starts afresh
      ++kills;
    }
    // A run that is not killed converts what is left, appending after
    // whatever the killed runs left at the digest's end.
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", the run after");
    const ChildResult r = RunConvertChild(dir.path(), app.path(), out);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
    const DigestScan scan = ScanDigest(ReadBytes(dir / kDigest));
    for (const Submission& s : subs) ASSERT_GE(scan.complete.count(s.decoded), 1u) << s.name;
    EXPECT_TRUE(scan.startsAtLineStarts);
    // Unless a killed run had converted every file but not yet signed.
    if (r.output.find("outcome 2\n") == std::string::npos) {
      EXPECT_TRUE(scan.endsWithSignature) << r.output;
    }
  }
  // The kills really fell within runs (not all after their end).
  EXPECT_GE(kills, kRounds);
  RecordProperty("kills", kills);
}

}  // namespace
}  // namespace korrimo::test
