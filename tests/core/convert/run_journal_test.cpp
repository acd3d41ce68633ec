// The convert run's journal as a unit: its records in the stored format, a
// torn end told apart from damage, the file a run writes and leaves or
// removes, and the private names of the files a run takes.
#include "core/convert/run_journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

using test::Exists;
using test::ReadBytes;

constexpr const char* kDigest = "1_7_97.txt";

// The bytes that hex spells, two digits a byte.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// The next run may be of another version of the program than the run that
// was cut short: the records are pinned byte for byte.
TEST(RunJournal, ARecordIsTheStoredFormatByteForByteAndReadsBackWhole) {
  JournalState s;
  s.runId = "0123456789ab";
  s.digest = kDigest;
  s.digestIno = 42;
  s.from = 17;
  s.longNames = {{3, "long.name"}};
  const std::string record = EncodeJournalRecord(s);
  EXPECT_EQ(record, FromHex("4b434a32"                                       // "KCJ2"
                            "5700000000000000"                               // 87 bytes of state
                            "0c00000000000000" "303132333435363738396162"    // the run's id
                            "0a00000000000000" "315f375f39372e747874"        // the digest's name
                            "2a00000000000000"                               // its inode
                            "1100000000000000"                               // the first record that may be taken
                            "0100000000000000"                               // one long name:
                            "0300000000000000" "0900000000000000" "6c6f6e672e6e616d65"  // take 3, "long.name"
                            "76bc5a5d52c83a27"));                            // FNV-1a of the state
  const JournalReading r = ReadJournal(record);
  ASSERT_EQ(r.kind, JournalReading::Kind::kState);
  ASSERT_TRUE(r.last.has_value());
  EXPECT_EQ(r.last->runId, s.runId);
  EXPECT_EQ(r.last->digest, s.digest);
  EXPECT_EQ(r.last->digestIno, s.digestIno);
  EXPECT_EQ(r.last->from, s.from);
  EXPECT_EQ(r.last->longNames, s.longNames);
  EXPECT_EQ(r.last->laterTakes, 0u) << "no group made final";

  // Once a group is final the state says where it ends, after the names.
  s.laterTakes = 0x21;
  s.laterFrom = 0x31;
  const std::string later = EncodeJournalRecord(s);
  const std::string payload = later.substr(4 + 8, later.size() - 4 - 8 - 8);
  EXPECT_EQ(later.substr(4, 8), FromHex("6700000000000000")) << "87 bytes and two numbers";
  EXPECT_EQ(payload.substr(payload.size() - 16), FromHex("2100000000000000" "3100000000000000"));
  const JournalReading l = ReadJournal(later);
  ASSERT_EQ(l.kind, JournalReading::Kind::kState);
  EXPECT_EQ(l.last->laterTakes, 0x21u);
  EXPECT_EQ(l.last->laterFrom, 0x31);
  EXPECT_EQ(l.last->longNames, s.longNames);
}

// The journal's reading: a last record cut short is the crash and is
// dropped; anything else that is not a whole record is damage.
TEST(RunJournal, ATornEndIsDroppedAndDamageIsToldFromIt) {
  JournalState a;
  a.runId = "0123456789ab";
  a.digest = kDigest;
  JournalState b = a;
  b.from = 17;
  b.digestIno = 42;
  const std::string ra = EncodeJournalRecord(a), rb = EncodeJournalRecord(b);
  std::string flippedMiddle = ra + rb;
  flippedMiddle[ra.size() / 2] ^= 0x10;
  std::string flippedLast = ra + rb;
  flippedLast[ra.size() + rb.size() / 2] ^= 0x01;
  JournalState outside = a;
  outside.digest = "../x";
  JournalState otherRun = a;
  otherRun.runId = "ba9876543210";
  using K = JournalReading::Kind;
  struct Case {
    const char* what;
    std::string bytes;
    K kind;
    std::int64_t from;  // of the state read, when there is one
  } cases[] = {
      {"empty", "", K::kNoState, 0},
      {"the first record cut short", ra.substr(0, ra.size() - 3), K::kNoState, 0},
      {"one record", ra, K::kState, 1},
      {"two records", ra + rb, K::kState, 17},
      {"the last cut short within its head", ra + rb.substr(0, 6), K::kState, 1},
      {"the last cut short within its checksum", ra + rb.substr(0, rb.size() - 1), K::kState, 1},
      {"a bit flipped in the first of two", flippedMiddle, K::kDamaged, 0},
      {"a bit flipped in the last, whole", flippedLast, K::kDamaged, 0},
      {"bytes after the records", ra + rb + "zz", K::kDamaged, 0},
      {"a whole record naming a digest outside the folder", EncodeJournalRecord(outside), K::kDamaged, 0},
      {"records of two runs", ra + EncodeJournalRecord(otherRun), K::kDamaged, 0},
      {"an earlier version's", "KCJ1" + ra.substr(4), K::kOtherVersion, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const JournalReading r = ReadJournal(c.bytes);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.last.has_value(), c.kind == K::kState);
    if (r.last) {
      EXPECT_EQ(r.last->from, c.from);
    }
  }
}

// A run writes its journal in its folder under its own name: the first state
// before it takes a file, each later one appended whole; it leaves the
// journal while a file stays taken and removes it when nothing is left.
TEST(RunJournal, TheRunsJournalHoldsEachStateItNotedInTurn) {
  test::TempDir dir;
  const std::string before = fs::CurrentDirectory();
  struct Back {
    std::string dir;
    ~Back() { fs::ChangeDirectory(dir); }
  } back{before};
  fs::ChangeDirectory(dir.path());
  JournalState a;
  a.runId = "0123456789ab";
  a.digest = kDigest;
  JournalState b = a;
  b.digestIno = 42;
  b.from = 5;
  const std::string journal = dir / (std::string(kJournalName) + ".0123456789ab");
  {
    RunJournal j;
    EXPECT_FALSE(j.Started());
    j.Note(a);  // nothing before Begin
    EXPECT_FALSE(Exists(journal));
    j.Begin(a);
    EXPECT_TRUE(j.Started());
    EXPECT_EQ(ReadBytes(journal), EncodeJournalRecord(a));
    j.Note(b);
    EXPECT_EQ(ReadBytes(journal), EncodeJournalRecord(a) + EncodeJournalRecord(b));
    const JournalReading r = ReadJournal(ReadBytes(journal));
    ASSERT_TRUE(r.last.has_value());
    EXPECT_EQ(r.last->from, 5);
    j.Keep();
  }
  EXPECT_EQ(ReadBytes(journal), EncodeJournalRecord(a) + EncodeJournalRecord(b));
  // A second run of the same id never writes into a journal that stands.
  {
    RunJournal j;
    EXPECT_THROW(j.Begin(a), RuntimeError);
  }
  EXPECT_EQ(ReadBytes(journal), EncodeJournalRecord(a) + EncodeJournalRecord(b));
  a.runId = b.runId = "ba9876543210";
  const std::string other = dir / (std::string(kJournalName) + ".ba9876543210");
  {
    RunJournal j;
    j.Begin(a);
    j.Note(b);
    j.Remove();
  }
  EXPECT_FALSE(Exists(other));
}

// The private name of a taken file carries the run, the order of the take in
// hexadecimal and the name it had, unless that would be too long; names that
// are not of this form are none of the run's.
TEST(RunJournal, ATakenFilesPrivateNameCarriesTheRunTheTakeAndItsName) {
  const std::string id = "0123456789ab";
  EXPECT_EQ(TakenName(id, 26, "formpost"), ".korrimo-convert.t.0123456789ab.1a.formpost");
  const std::string longest(kLongestFileName - std::string(".korrimo-convert.t.0123456789ab.1.").size(), 'x');
  EXPECT_EQ(TakenName(id, 1, longest), ".korrimo-convert.t.0123456789ab.1." + longest);
  EXPECT_EQ(TakenName(id, 1, longest + "x"), ".korrimo-convert.t.0123456789ab.1.");  // the journal holds it
  struct Case {
    std::string name;
    std::optional<std::uint64_t> seq;  // nothing: not a taken name
    std::string shown;
  } cases[] = {
      {".korrimo-convert.t.0123456789ab.1a.formpost", 26, "formpost"},
      {".korrimo-convert.t.0123456789ab.ffffffffffffffff.a.b", 0xffffffffffffffffu, "a.b"},
      {".korrimo-convert.t.0123456789ab.1.", 1, ""},
      {"formpost", std::nullopt, ""},
      {".korrimo-convert.t.0123456789ab", std::nullopt, ""},
      {".korrimo-convert.t.0123456789ab..formpost", std::nullopt, ""},
      {".korrimo-convert.t.0123456789AB.1.formpost", std::nullopt, ""},
      {".korrimo-convert.t.0123456789a.1.formpost", std::nullopt, ""},
      {".korrimo-convert.t.0123456789ab.1g.formpost", std::nullopt, ""},
      {".korrimo-convert.t.0123456789ab.10000000000000000.formpost", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TakenParts> parts = ParseTakenName(c.name);
    ASSERT_EQ(parts.has_value(), c.seq.has_value());
    if (parts) {
      EXPECT_EQ(parts->runId, id);
      EXPECT_EQ(parts->seq, *c.seq);
      EXPECT_EQ(parts->name, c.shown);
    }
  }
}

}  // namespace
}  // namespace korrimo
