// What the collector remembers in korrimo-collect.seen, through its command:
// the keys of earlier versions, a memory edited by hand or on Windows, lines
// cut short or damaged, its compaction, what a run cut short remembers, and a
// memory that cannot be read or written; and the memory a run on standard
// input loads, only the keys it asks about and the deliveries under way,
// which must answer exactly as the whole memory.
#include "collect/memory.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "collect/collect_support.h"
#include "collect/delivery.h"
#include "collect/keys.h"
#include "core/platform/fault_hook.h"
#include "core/platform/paths.h"
#include "support/fault_hook_guard.h"
#include "support/test_support.h"

namespace korrimo::collect::test {
namespace {

TEST_F(CollectTest, AMemoryWrittenByAnEarlierVersionKeepsItsMessagesCollected) {
  // Earlier versions remembered a message by its Message-ID, an mbox
  // message by the bytes after its From_ line, and a Maildir name with its
  // line breaks as blanks.  Each such message stays collected, and is
  // remembered by its content from then on.
  const std::string md = base / "Maildir", mbox = base / "Inbox";
  Maildir(md);
  const std::string byId = FormMail("id=1", "old@x"), byName = FormMail("name=1"), byBytes = FormMail("bytes=1");
  WriteBytes(md + "/cur/1.x:2,S", byId);
  WriteBytes(md + "/new/2.line\nfeed", byName);
  WriteBytes(md + "/new/3.x", FormMail("fresh=1", "fresh@x"));
  WriteBytes(mbox, "From a@example.org Sun Dec 20 06:00:00 2026\n" + byBytes + "\n" +
                       "From a@example.org Sun Dec 20 06:00:01 2026\n" + byId + "\n" +
                       "From a@example.org Sun Dec 20 06:00:02 2026\n" + FormMail("fresh=2") + "\n");
  WriteBytes(program / kMemoryFileName,
             "message-id old@x\nmaildir 2.line feed\n" + LegacyMboxKey(byBytes) + "\n");
  Result r = Into({"--maildir", md, "--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "fresh=1"}, {"formpos1", "fresh=2"}})) << r.err;
  const std::string memory = ReadBytes(program / kMemoryFileName);
  EXPECT_NE(memory.find(ContentKey(byId) + "\n"), std::string::npos) << memory;
  // Nothing more, whichever of the two holds them.
  r = Into({"--mbox", mbox, "--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Collected().size(), 2u);
}

TEST_F(CollectTest, AHandEditedMemoryWithoutItsLastLineFeedIsKeptWholeAndAppendedAfter) {
  // Before: a last line without its line feed made the collector loop for
  // ever; an append must not glue the next key onto it either.
  const std::string md = base / "Maildir";
  Maildir(md);
  WriteBytes(md + "/new/1.x", FormMail("n=1"));
  WriteBytes(md + "/new/2.x", FormMail("n=2"));
  Collect({"--into", into}, program.path(), {});
  WriteBytes(program / kMemoryFileName, "maildir 1.x");
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "n=2"}}));
  const std::string memory = ReadBytes(program / kMemoryFileName);
  EXPECT_EQ(memory.rfind("maildir 1.x\n", 0), 0u) << memory;
  EXPECT_NE(memory.find("\nmaildir 2.x\n"), std::string::npos) << memory;
  EXPECT_EQ(Into({"--maildir", md}).err, "");
  EXPECT_EQ(Collected().size(), 1u);
}

TEST_F(CollectTest, AMemoryEditedOnWindowsKeepsEveryKeyAndItsDeliveriesUnderWay) {
  // Before (planted): a memory with CR LF line ends forgot every key, and
  // everything was collected again.
  const std::string md = base / "Maildir";
  Maildir(md);
  WriteBytes(md + "/new/1.x", FormMail("n=1"));
  WriteBytes(md + "/new/2.x", FormMail("n=2"));
  ASSERT_EQ(Into({"--maildir", md}).code, kExitOk);
  const std::string memory = program / kMemoryFileName;
  std::string text = ReadBytes(memory);
  // A delivery under way, its line ended so too: its file is linked now.
  const std::string third = FormMail("n=3"), temp = into + "/" + kTempPrefix + "p4194305.1";
  WriteBytes(md + "/new/3.x", third);
  WriteBytes(temp, "n=3");
  text += "pending " + ContentKey(third) + "\t" + temp + "\n";
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  WriteBytes(memory, crlf);
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "korrimo-collect: completed the delivery an earlier run began: formpos2 written into " + into + "\n");
  EXPECT_EQ(Collected(), (Files{{"formpost", "n=1"}, {"formpos1", "n=2"}, {"formpos2", "n=3"}}));
  EXPECT_EQ(Into({"--maildir", md}).err, "");
}

TEST_F(CollectTest, ALastPendingLineCutShortIsNeverCompletedAndNeverMadeWhole) {
  // A kill tore the last pending line after the name of the message's first
  // formpost file (before, planted: the torn line was taken as the whole
  // delivery, the first formpost linked, the message remembered, and its
  // second formpost lost).
  const std::string md = base / "Maildir";
  Maildir(md);
  const std::string mail = Fixture("two_formposts.eml");
  WriteBytes(md + "/new/1.x", mail);
  const std::string temp = into + "/" + kTempPrefix + "p4194305.1";
  WriteBytes(temp, Fixture("two_formposts.1"));
  const std::string torn = "pending " + ContentKey(mail) + "\t" + temp;
  WriteBytes(program / kMemoryFileName, "maildir 0.x\n" + torn);
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.err.find("note: korrimo-collect.seen: its last line was cut short"), std::string::npos) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", Fixture("two_formposts.1")}, {"formpos1", Fixture("two_formposts.2")}}));
  // The torn line was cut off, not ended and kept as a line of its own.
  const std::string text = ReadBytes(program / kMemoryFileName);
  EXPECT_EQ(text.find(torn + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("maildir 0.x\npending ", 0), 0u) << text;
  EXPECT_EQ(Into({"--maildir", md}).err, "");
  EXPECT_EQ(Collected().size(), 2u);
}

TEST_F(CollectTest, DamagedMemoryLinesKeepWhatCanBeProvenAndAreSaidOnce) {
  // An mbox message is remembered by its content key alone.  A changed
  // byte in the first half of a key, one in the second half, a line feed
  // in the middle, and a line that is no key at all.
  const std::string mbox = base / "Inbox";
  std::string text, mail[3];
  for (int i = 0; i < 3; ++i) {
    mail[i] = FormMail("n=" + std::to_string(i));
    text += "From a@example.org Sun Dec 20 06:00:00 2026\n" + mail[i] + "\n";
  }
  WriteBytes(mbox, text);
  ASSERT_EQ(Into({"--mbox", mbox}).code, kExitOk);
  std::string memory = ReadBytes(program / kMemoryFileName);
  auto damage = [&](const std::string& key, std::size_t at, const std::string& with) {
    const std::size_t line = memory.find(key + "\n");
    ASSERT_NE(line, std::string::npos) << memory;
    memory.replace(line + 7 + at, 1, with);
  };
  damage(ContentKey(mail[0]), 10, "X");
  damage(ContentKey(mail[1]), 50, "\x01");
  damage(ContentKey(mail[2]), 20, "\n");
  memory += "pe\x7f" "ding nonsense\n";
  WriteBytes(program / kMemoryFileName, memory);
  Result r = Into({"--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_TRUE(Collected().size() == 3u) << r.err;
  EXPECT_NE(r.err.find("note: korrimo-collect.seen: damaged lines"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("are known by the part of their keys that can still be read"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot be read (kept, marked as damaged)"), std::string::npos) << r.err;
  // The file was written again with what could be read: nothing to say
  // the next time, and still nothing collected twice.
  r = Into({"--mbox", mbox});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Collected().size(), 3u);
}

TEST_F(CollectTest, AMemoryGrownByAppendsIsCompactedAndKeepsWhatItKnows) {
  // Before: the file was rewritten whole after every message (with a
  // million keys, 500 messages took 70 s instead of 2.9 s).  Now it grows by
  // appends, and a load that finds more dead lines than live ones rewrites
  // it with the live ones.
  const std::string md = base / "Maildir";
  Maildir(md);
  const std::string old = FormMail("old=1"), fresh = FormMail("new=1");
  WriteBytes(md + "/new/1.x", old);
  WriteBytes(md + "/new/2.x", fresh);
  Collect({"--into", into}, program.path(), {});
  std::string text;
  for (int i = 0; i < 6000; ++i) {
    const std::string key = "sha256 " + std::to_string(1000 + i) + std::string(60, '0');
    // Delivered on the second try: two pending lines, then the key.
    for (int attempt = 0; attempt < 2; ++attempt)
      text += "pending " + key + "\t" + into + "/.korrimo-collect.p1." + std::to_string(2 * i + attempt) + "\n";
    text += key + "\n";
  }
  const std::string oldKey = ContentKey(old);
  text += "pending " + oldKey + "\t" + into + "/gone\n" + oldKey + "\n";
  // An interrupted delivery whose files are gone stays pending.
  text += "pending sha256 " + std::string(64, 'a') + "\t" + into + "/.korrimo-collect.p1.gone\n";
  WriteBytes(program / kMemoryFileName, text);
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "new=1"}}));
  const std::string now = ReadBytes(program / kMemoryFileName);
  EXPECT_LT(now.size(), text.size() / 3);
  // The 6,001 keys and the pending line, then what this run appended: the
  // known message's name, and the new one's pending line, key and name.
  EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 6001 + 1 + 1 + 3) << now.substr(now.size() - 400);
  EXPECT_NE(now.find("sha256 1000" + std::string(28, '0') + "\n"), std::string::npos);  // kept by its first 128 bits
  EXPECT_NE(now.find("pending sha256 " + std::string(64, 'a')), std::string::npos);
  // What it knew it still knows.
  EXPECT_EQ(Into({"--maildir", md}).err, "");
  EXPECT_EQ(Collected().size(), 1u);
}

TEST(CollectKill, AnMboxCollectorEndedLateCollectsEachMessageOnceWhenRunAgain) {
  // Before (planted): an mbox's memory saved only at the end; a collector
  // killed late in a 3,000-message mbox wrote all 3,000 again.  Here 600
  // messages, the collector ending at once at its 500th link.
  char tmpl[] = "/dev/shm/korrimo-collect-kill-XXXXXX";
  TempDir fallback;
  const std::string root = ::mkdtemp(tmpl) ? std::string(tmpl) : fallback.path();
  struct Cleanup {
    std::string dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{root};
  const std::string program = root + "/program", into = root + "/forms", mbox = root + "/Inbox";
  MakeDir(program);
  MakeDir(into);
  std::string bytes;
  for (int i = 0; i < 600; ++i) bytes += FromLine() + FormMail("id=" + std::to_string(i)) + "\n";
  WriteBytes(mbox, bytes);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int links = 0;
    FaultHookGuard faults([&](fs::SysOp o, const std::string&) {
      if (o == fs::SysOp::kLink && ++links == 500) _exit(9);
      return 0;
    });
    Collect({"--into", into, "--mbox", mbox}, program);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9);
  Result r = Collect({"--into", into, "--mbox", mbox}, program);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  std::map<std::string, int> seen;
  for (const auto& [name, b] : Contents(into)) {
    EXPECT_EQ(name.rfind(kTempPrefix, 0), std::string::npos) << name;
    ++seen[b];
  }
  EXPECT_EQ(seen.size(), 600u);
  for (const auto& [b, n] : seen) EXPECT_EQ(n, 1) << b;
}

TEST_F(CollectTest, AFailureInAMaildirRemembersWhatWasDoneAndCollectsTheRestLater) {
  const std::string md = base / "Maildir";
  Maildir(md);
  for (int i = 0; i < 4; ++i) WriteBytes(md + "/new/17000000" + std::to_string(i) + ".x", FormMail("n=" + std::to_string(i)));
  int writes = 0;
  FaultHookGuard faults([&](fs::SysOp o, const std::string& p) {
    return o == fs::SysOp::kWrite && fs::DirName(p) == into && ++writes == 3 ? ENOSPC : 0;
  });
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_EQ(Collected(), (Files{{"formpost", "n=0"}, {"formpos1", "n=1"}}));
  faults.Clear();
  r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "n=0"}, {"formpos1", "n=1"}, {"formpos2", "n=2"}, {"formpos3", "n=3"}}));
}

TEST_F(CollectTest, AMemoryOnAFullDiskWritesNoFormpostTwice) {
  // Before: every run wrote one more copy of the first message's formpost
  // and failed with 75 (with a five-minute timer, 288 duplicates a day).
  const std::string md = base / "Maildir";
  Maildir(md);
  WriteBytes(md + "/new/1.x", FormMail("n=1"));
  WriteBytes(md + "/new/2.x", FormMail("n=2"));
  const std::string memory = program / kMemoryFileName;
  // The pending line cannot be written, or the key after the link; or half
  // of the key's line is written and cannot be cut off again.
  struct Case {
    int failAt;
    bool halfLine;
  };
  for (const Case c : {Case{1, false}, Case{2, false}, Case{2, true}}) {
    const int failAt = c.failAt;
    SCOPED_TRACE(std::to_string(failAt) + (c.halfLine ? ", half a line written" : ""));
    int writes = 0;
    bool cutFailed = false;
    FaultHookGuard faults([&](fs::SysOp o, const std::string& p) {
      if (p != memory) return 0;
      if (o == fs::SysOp::kTruncate && c.halfLine && writes == failAt && !cutFailed) return (cutFailed = true), EIO;
      if (o != fs::SysOp::kWrite || ++writes < failAt) return 0;
      if (c.halfLine && writes == failAt) {
        const int fd = ::open(memory.c_str(), O_WRONLY | O_APPEND);
        EXPECT_EQ(::write(fd, "sha256 0123", 11), 11);
        ::close(fd);
      }
      return ENOSPC;
    });
    for (int run = 0; run < 3; ++run) {
      Result r = Into({"--maildir", md});
      EXPECT_EQ(r.code, kExitTempFail);
      EXPECT_NE(r.err.find("korrimo-collect.seen: No space left on device."), std::string::npos) << r.err;
    }
    // Linked formposts stay with their temporary names, so that the next
    // run can tell that they are in place.
    std::size_t formposts = 0;
    for (const auto& [name, bytes] : Collected()) formposts += name.rfind(kTempPrefix, 0) != 0;
    EXPECT_EQ(formposts, failAt == 1 ? 0u : 2u);
    faults.Clear();
    Result r = Into({"--maildir", md});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(Collected(), (Files{{"formpost", "n=1"}, {"formpos1", "n=2"}}));
    EXPECT_EQ(Into({"--maildir", md}).code, kExitOk);
    EXPECT_EQ(Collected().size(), 2u);
    for (const auto& [name, bytes] : Contents(into)) ASSERT_EQ(name.rfind(kTempPrefix, 0), std::string::npos) << name;
    // No key was glued to the half line before it.
    const std::string text = ReadBytes(memory);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(line.find("sha256 ") == line.rfind("sha256 ") && line != "sha256 0123") << text;
    ASSERT_EQ(::unlink(memory.c_str()), 0);
    for (const auto& [name, bytes] : Contents(into)) ASSERT_EQ(::unlink((into + "/" + name).c_str()), 0);
  }
}

TEST_F(FilterTest, AMemoryFileThatCannotBeReadFailsForLaterWithALineAndCollectsNothing) {
  const std::string md = base / "Maildir";
  for (const char* sub : {"", "/new", "/cur", "/tmp"}) ASSERT_EQ(::mkdir((md + sub).c_str(), 0700), 0);
  WriteBytes(md + "/new/1.x", Fixture("body_8bit.eml"));
  FaultHookGuard faults([](fs::SysOp op, const std::string& p) {
    return op == fs::SysOp::kOpen && fs::BaseName(p) == "korrimo-collect.seen" ? EACCES : 0;
  });
  const Result r = Collect({"--into", into, "--maildir", md}, program.path());
  faults.Clear();
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_NE(r.err.find("korrimo-collect.seen"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("korrimo-collect.seen: Permission denied."), std::string::npos) << r.err;
  EXPECT_TRUE(Contents(into).empty());
  EXPECT_EQ(ReadBytes(md + "/new/1.x"), Fixture("body_8bit.eml"));
}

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
