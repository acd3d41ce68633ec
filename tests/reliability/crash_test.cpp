// A conversion killed (SIGKILL; TerminateProcess on Windows) at random moments loses no submission and
// records none twice: after every kill each formpost file is still there
// unchanged or its complete record is in the digest, and a following run
// finishes or undoes what the killed one left and converts the rest, so that
// every submission has exactly one record.  (Before the run's journal, kill
// -9 of a 5,000-file run 29 times gave 16,726 duplicate records: a kill
// between a group's sync and its last delete recorded the rest of the group
// again.)
//
// The moments are drawn from a seeded generator; set KORRIMO_CRASH_SEED to
// repeat a failing sequence (the seed and the moment are in the message).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "reliability/child_process.h"
#include "reliability/submissions.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

constexpr const char* kDigest = "1_7_97.txt";
#ifdef _WIN32
// Each file costs many times more under Wine, whose file calls each go
// through its server: fewer files keep the test as short as on Linux, with
// as many kills.
constexpr int kFiles = 300;
#else
constexpr int kFiles = 2000;
#endif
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

  // A whole run, to learn how long it takes and how large its digest grows.
  // Half the kills after the first of each round fall at a random time
  // within the run; the others are placed by the run's progress (the
  // digest's size), so that they fall within the run however fast or loaded
  // the machine is.  A timed kill misses when the machine has become faster
  // than when the whole run was timed, and a miss ends its round: the first
  // kill of a round is placed by progress, so every round has kills.
  std::chrono::microseconds whole{};
  std::size_t wholeDigest = 0;
  {
    TempDir dir;
    const auto subs = MakeSubmissions(kFiles, seed);
    WriteSubmissions(dir.path(), subs);
    const auto begin = std::chrono::steady_clock::now();
    const ChildResult r = RunConvertChild(dir.path(), app.path(), out);
    whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
    ASSERT_TRUE(NothingLost(dir.path(), kDigest, subs));
    wholeDigest = ReadBytes(dir / kDigest).size();
  }
  auto digestSize = [](const std::string& path) -> std::size_t {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::size_t>(size);
  };

  int kills = 0;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    const auto subs = MakeSubmissions(kFiles, seed + static_cast<std::uint32_t>(round) + 1);
    WriteSubmissions(dir.path(), subs);
    for (int k = 0; k < kKillsPerRound; ++k) {
      // Either at a random time within what the files still left take, or
      // once the digest has grown by a random part of what they will add
      // and a random moment more: within a write, between a write and its
      // sync, among the deletions.
      const std::size_t left = FilesIn(dir.path()).size() - (Exists(dir / kDigest) ? 1 : 0);
      const bool byTime = k > 0 && rng() % 2 == 0;
      const std::size_t target = digestSize(dir / kDigest) +
                                 std::uniform_int_distribution<std::size_t>(0, wholeDigest * left / kFiles)(rng);
      const long bound = byTime ? static_cast<long>(whole.count() * static_cast<long>(left) / kFiles) : 3000;
      const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, std::max(bound, 1000L))(rng));
      SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", kill " +
                   std::to_string(k) + (byTime ? "" : " at digest size " + std::to_string(target) + " +") + " after " +
                   std::to_string(delay.count()) + " us");
      ConvertChild child({dir.path(), app.path(), "form*"}, out);
      while (!byTime && !child.Ended() && digestSize(dir / kDigest) < target)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      std::this_thread::sleep_for(delay);
      child.Kill();
      const ChildResult r = child.Wait();
      ASSERT_TRUE(NothingLost(dir.path(), kDigest, subs));
      if (!r.killed) break;  // it finished before the kill: the next round starts afresh
      ++kills;
    }
    // What a crash within a write leaves at the digest's end: a record cut
    // short within a line, or between the CR and the LF of a line end.  A
    // kill leaves one only now and then; here every round has one.  Where a
    // killed run already left one, the digest does not end a line.
    const std::string digestPath = dir / kDigest;
    const std::string before = Exists(digestPath) ? ReadBytes(digestPath) : std::string();
    if (before.empty() || before.back() == '\n')
      WriteBytes(digestPath, before + (round % 2 == 0 ? "issued:  07/01/97 10:20:30\r\nread-[]  repl"
                                                      : "issued:  07/01/97 10:20:30\r"));
    // A file that arrived meanwhile: the run after has one to convert even
    // when the killed runs converted all the others.
    const auto late = MakeSubmissions(1, seed + 100 + static_cast<std::uint32_t>(round), "formlate");
    WriteSubmissions(dir.path(), late);
    // A run that is not killed converts what is left, appending after
    // whatever the killed runs left at the digest's end: its first record
    // begins a line of its own.
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", the run after");
    const ChildResult r = RunConvertChild(dir.path(), app.path(), out);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
    const DigestScan scan = ScanDigest(ReadBytes(dir / kDigest));
    int lost = 0, twice = 0;
    for (const Submission& s : subs) {
      const auto found = scan.complete.find(s.decoded);
      if (found == scan.complete.end()) ++lost;
      else twice += found->second - 1;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0) << "duplicate records after " << kills << " kills so far";
    EXPECT_EQ(scan.complete.count(late[0].decoded), 1u);
    EXPECT_TRUE(scan.startsAtLineStarts);
    EXPECT_TRUE(scan.endsWithSignature) << r.output;
  }
  // The kills really fell within runs (not all after their end).
  EXPECT_GE(kills, kRounds);
  RecordProperty("kills", kills);
}


// The user acts on the digest between the kill and the next run: ticks a box
// of its first record in place (the records after it move by a byte), ticks
// it and saves into a new file as the editor does, saves it unchanged into a
// new file, or renames it.  Each submission is still recorded once, counted
// over the digest and the renamed one.  (Before, the next run knew the digest
// by its inode and by bytes at fixed offsets, and recorded the interrupted
// group again.)
TEST(CrashSafety, ADigestTickedSavedOrRenamedAfterAKillGetsNoSecondCopy) {
  const std::uint32_t seed = Seed();
  std::mt19937 rng(seed);
  TempDir app;
  const std::string out = app / "child.out";
  constexpr int kSome = kFiles / 2;
  enum class Act { kTickInPlace, kTickIntoANewFile, kSaveUnchanged, kRename, kNothingAfterANoteWithoutLineEnd };
  const struct {
    const char* what;
    Act act;
  } acts[] = {{"a box ticked in place", Act::kTickInPlace},
              {"a box ticked and saved into a new file", Act::kTickIntoANewFile},
              {"saved unchanged into a new file", Act::kSaveUnchanged},
              {"renamed", Act::kRename},
              // The run began on a digest whose last line has no line end.
              {"nothing done, the digest begun after a note without its line end",
               Act::kNothingAfterANoteWithoutLineEnd}};
  for (const auto& a : acts) {
    TempDir dir;
    const auto subs = MakeSubmissions(kSome, seed + 7 + static_cast<std::uint32_t>(a.act));
    WriteSubmissions(dir.path(), subs);
    const std::string digestPath = dir / kDigest;
    const std::string note = a.act == Act::kNothingAfterANoteWithoutLineEnd ? "a note without its line end" : "";
    if (!note.empty()) WriteBytes(digestPath, note);
    // Killed once the digest holds a few records, and a random moment more.
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, 3000)(rng));
    SCOPED_TRACE(std::string(a.what) + ", seed " + std::to_string(seed) + ", killed after " +
                 std::to_string(delay.count()) + " us");
    bool killed = false;
    for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
      ConvertChild child({dir.path(), app.path(), "form*"}, out);
      std::error_code ec;
      while (!child.Ended() && (std::filesystem::file_size(digestPath, ec) < 4096 || ec))
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      std::this_thread::sleep_for(delay);
      child.Kill();
      killed = child.Wait().killed;
      ASSERT_TRUE(NothingLost(dir.path(), kDigest, subs));
      if (!killed) {
        // It finished first: start again with the files put back.
        std::filesystem::remove(digestPath);
        if (!note.empty()) WriteBytes(digestPath, note);
        WriteSubmissions(dir.path(), subs);
      }
    }
    ASSERT_TRUE(killed) << "every run ended before its kill";
    std::string digest = ReadBytes(digestPath);
    std::string ticked = digest;
    const std::size_t box = ticked.find("read-[]");
    ASSERT_NE(box, std::string::npos);
    ticked.replace(box, 7, "read-[x]");
    std::string renamed;
    switch (a.act) {
      case Act::kTickInPlace: {
        std::FILE* f = std::fopen(digestPath.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(ticked.data(), 1, ticked.size(), f), ticked.size());
        std::fclose(f);
        break;
      }
      case Act::kTickIntoANewFile:
      case Act::kSaveUnchanged:
        WriteBytes(dir / "saving.tmp", a.act == Act::kSaveUnchanged ? digest : ticked);
        std::filesystem::rename(dir / "saving.tmp", digestPath);
        break;
      case Act::kRename:
        renamed = dir / "old digest.txt";
        std::filesystem::rename(digestPath, renamed);
        break;
      case Act::kNothingAfterANoteWithoutLineEnd: break;
    }
    const ChildResult r = RunConvertChild(dir.path(), app.path(), out);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The ticked record counts as the record it is.
    std::string all = ReadBytes(digestPath) + (renamed.empty() ? "" : ReadBytes(renamed));
    for (std::size_t at = all.find("read-[x]"); at != std::string::npos; at = all.find("read-[x]", at))
      all.replace(at, 8, "read-[]");
    const DigestScan scan = ScanDigest(all);
    int lost = 0, twice = 0;
    for (const Submission& s : subs) {
      const auto found = scan.complete.find(s.decoded);
      if (found == scan.complete.end()) ++lost;
      else twice += found->second - 1;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0);
    if (!note.empty()) {
      EXPECT_EQ(ReadBytes(digestPath).rfind(note + "\r\n", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace korrimo::test
