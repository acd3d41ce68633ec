// Writing formposts into the auto-path, through the collector's command:
// the first free name, never a file replaced, the order of the syncs and
// links that makes a delivery exactly once, the temporary files, and the
// faults of the disk under it.
#include "collect/delivery.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <new>
#include <set>

#include "collect/collect_support.h"
#include "collect/log.h"
#include "collect/memory.h"
#include "collect/names.h"
#include "core/platform/fault_hook.h"
#include "core/platform/paths.h"
#include "support/fault_hook_guard.h"
#include "support/test_support.h"

namespace korrimo::collect::test {
namespace {

TEST_F(CollectTest, AMessageOnTheInputBecomesTheFirstFreeFormpostNameAndNothingIsReplaced) {
  WriteBytes(into + "/formpost", "old=1");
  WriteBytes(into + "/formpos2", "old=3");
  Result r = Into({}, Fixture("two_formposts.eml"));
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "old=1"},
                                {"formpos1", Fixture("two_formposts.1")},
                                {"formpos2", "old=3"},
                                {"formpos3", Fixture("two_formposts.2")}}));
  // One line on standard error saying which message went where, and the
  // same in the log beside the settings file, after the time and process.
  const std::string line = "korrimo-collect: standard input <two-forms@example.org>: formpos1, formpos3 written into " + into + "\n";
  EXPECT_EQ(r.err, line);
  const std::string log = ReadBytes(program / kLogFileName);
  EXPECT_TRUE(log.size() > line.size() && log.compare(log.size() - line.size(), line.size(), line) == 0) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(CollectTest, AFormpostIsLinkedAfterItsPendingLineIsDurableAndRecordedAfterTheFolderSync) {
  // The order of the system calls that makes a delivery exactly once, in
  // every mode.  (Planted before: no folder sync after the link; exit 0 then
  // told the mail server, or procmail, the message was safe while a power
  // cut could lose it.)
  const std::string md = base / "Maildir";
  Maildir(md);
  WriteBytes(md + "/new/1.x", FormMail("n=1"));
  WriteBytes(md + "/new/2.x", FormMail("n=2"));
  const std::string memory = program / kMemoryFileName;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> calls;
  } cases[] = {
      {"a Maildir", {"--maildir", md}, "",
       {"sync file", "sync file", "sync folder", "sync memory", "link formpost", "link formpos1", "sync folder",
        "sync memory"}},
      {"standard input", {}, FormMail("n=3"),
       {"sync file", "sync folder", "sync memory", "link formpos2", "sync folder", "sync memory"}},
      {"a filter", {"--filter"}, FormMail("n=4"),
       {"sync file", "sync folder", "sync memory", "link formpos3", "sync folder", "sync memory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> calls;
    FaultHookGuard faults([&](fs::SysOp o, const std::string& p) {
      if (o == fs::SysOp::kLink) calls.push_back("link " + fs::BaseName(p));
      if (o == fs::SysOp::kSync && p == into) calls.push_back("sync folder");
      if (o == fs::SysOp::kSync && p == memory) calls.push_back("sync memory");
      if (o == fs::SysOp::kSync && fs::DirName(p) == into) calls.push_back("sync file");
      return 0;
    });
    Result r = Into(c.args, c.input);
    faults.Clear();
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(calls, c.calls);
  }
  const std::string text = ReadBytes(memory);
  EXPECT_EQ(text.rfind("pending sha256 ", 0), 0u) << text;
}

TEST_F(CollectTest, ADeliveryOnStandardInputStartsAtTheFirstFreeNameTheListingShows) {
  // Before: each delivery tried link() on every taken name from the first:
  // with 1,000 formposts waiting, 1,011 link calls.
  for (unsigned n = 0; n < 1000; ++n) WriteBytes(into + "/" + FormpostName(n), "old");
  ASSERT_EQ(::unlink((into + "/" + FormpostName(500)).c_str()), 0);
  int links = 0;
  FaultHookGuard faults([&](fs::SysOp o, const std::string&) { return o == fs::SysOp::kLink ? (++links, 0) : 0; });
  Result r = Into({}, Fixture("two_formposts.eml"));
  faults.Clear();
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(links, 2);
  EXPECT_EQ(ReadBytes(into + "/" + FormpostName(500)), Fixture("two_formposts.1"));
  EXPECT_EQ(ReadBytes(into + "/" + FormpostName(1000)), Fixture("two_formposts.2"));
}

TEST_F(CollectTest, AnUnwritableOrFullAutoPathFailsForLaterAndLeavesNothingBehind) {
  for (const auto& [op, errnum] : {std::pair{fs::SysOp::kOpen, EACCES}, std::pair{fs::SysOp::kWrite, ENOSPC},
                                   std::pair{fs::SysOp::kSync, EIO}, std::pair{fs::SysOp::kLink, ENOSPC}}) {
    SCOPED_TRACE(std::strerror(errnum));
    FaultHookGuard faults([&, op = op, errnum = errnum](fs::SysOp o, const std::string& p) {
      return o == op && fs::DirName(p) == into ? errnum : 0;
    });
    Result r = Into({}, Fixture("attachment_base64.eml"));
    EXPECT_EQ(r.code, kExitTempFail);
    EXPECT_NE(r.err.find("not collected"), std::string::npos) << r.err;
    EXPECT_TRUE(Collected().empty());  // no temporary file either
    faults.Clear();
  }
}

TEST_F(CollectTest, MemoryRunningOutWhileABatchIsWrittenOnSeveralThreadsKeepsWhatWasWholeAndLosesNothing) {
  // A batch this large is written on a crew of threads; an allocation that
  // fails on one of them ends the run for later like a failed write, with
  // the messages before it delivered and no temporary file left behind.
  const std::string md = base / "Maildir";
  Maildir(md);
  const int kMessages = 12;
  for (int i = 0; i < kMessages; ++i)
    WriteBytes(md + "/new/" + std::to_string(100 + i) + ".x", FormMail("n=" + std::to_string(i)));
  int opens = 0;
  FaultHookGuard faults([&](fs::SysOp o, const std::string& p) {
    if (o == fs::SysOp::kOpen && fs::DirName(p) == into && fs::BaseName(p).rfind(kTempPrefix, 0) == 0 && ++opens == 5)
      throw std::bad_alloc();
    return 0;
  });
  Result r = Into({"--maildir", md});
  faults.Clear();
  EXPECT_EQ(r.code, kExitTempFail) << r.err;
  // The messages before the one that failed, in their order, and nothing
  // else (no temporary name either).
  auto firstOnes = [](std::size_t n) {
    Files f;
    for (std::size_t i = 0; i < n; ++i) f[i == 0 ? "formpost" : "formpos" + std::to_string(i)] = "n=" + std::to_string(i);
    return f;
  };
  const Files first = Collected();
  EXPECT_LT(first.size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(first, firstOnes(first.size()));
  r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  std::set<std::string> forms;
  for (const auto& [name, bytes] : Collected()) forms.insert(bytes);
  EXPECT_EQ(Collected().size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(forms.size(), static_cast<std::size_t>(kMessages));
}

TEST_F(CollectTest, ANameTakenBetweenCheckAndLinkIsLeftAloneAndTheNextOneTaken) {
  // Another program creates each name just before the collector links to it
  // (the first two times).
  int planted = 0;
  FaultHookGuard faults([&](fs::SysOp o, const std::string& p) {
    if (o == fs::SysOp::kLink && planted < 2) {
      WriteBytes(p, "theirs=" + std::to_string(planted++));
    }
    return 0;
  });
  Result r = Into({}, Fixture("attachment_base64.eml"));
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "theirs=0"},
                                {"formpos1", "theirs=1"},
                                {"formpos2", Fixture("attachment_base64.1")}}));
}

TEST_F(CollectTest, TemporaryFilesOfKilledCollectorsAreCleanedUp) {
  // A process id that no process has: beyond the kernel's limit.
  const std::string stale = into + "/" + kTempPrefix + "4194305.1";
  const std::string live = into + "/" + kTempPrefix + std::to_string(::getppid()) + ".1";
  // A killed Maildir collector's file of a delivery under way: only a
  // collector that holds the memory may tell, from its pending lines,
  // whether it is still needed.
  const std::string recorded = into + "/" + kTempPrefix + "p4194305.1";
  WriteBytes(stale, "a=half");
  WriteBytes(live, "a=being-written");
  WriteBytes(recorded, "a=pending");
  EXPECT_EQ(Into({}, FormMail("a=1")).code, kExitOk);
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(live));
  EXPECT_FALSE(Exists(recorded));
}

TEST(FullDisk, AFullDiskOrOneWithoutRoomForTheDigestFailsForLaterAndTheRetryCollects) {
  TempDir base;
  const std::string disk = base / "disk";
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; not tested here";
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); not tested here";
  struct Unmount {
    std::string d;
    ~Unmount() { ::umount2(d.c_str(), MNT_DETACH); }
  } unmount{disk};
  auto fill = [&](std::uint64_t leave) {
    struct statvfs v {};
    ASSERT_EQ(::statvfs(disk.c_str(), &v), 0);
    const std::uint64_t free = static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
    FILE* f = std::fopen((disk + "/filler").c_str(), "w");
    ASSERT_NE(f, nullptr);
    const std::string block(4096, 'f');
    for (std::uint64_t n = 0; n + leave < free; n += block.size())
      if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) break;
    std::fclose(f);
  };
  const std::string big(64 << 10, 'x');
  const std::string mail = FormMail("a=" + big);
  TempDir program;
  // No room at all; then room for the formpost but not for its record in
  // the digest that the convert run writes before it deletes the file
  // (before, the collector filled a small disk to the last byte and every
  // convert run then failed with 61).
  for (std::uint64_t leave : {std::uint64_t{0}, DigestRoom(big.size())}) {
    SCOPED_TRACE(leave);
    fill(leave);
    Result r = Collect({"--into", disk}, program.path(), mail);
    EXPECT_EQ(r.code, kExitTempFail);
    EXPECT_NE(r.err.find("free for the digest: Disk full."), std::string::npos) << r.err;
    Files left = Contents(disk);
    left.erase("filler");
    EXPECT_TRUE(left.empty());
    ASSERT_EQ(::unlink((disk + "/filler").c_str()), 0);
  }
  Result r = Collect({"--into", disk}, program.path(), mail);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Contents(disk), (Files{{"formpost", "a=" + big}}));
}

}  // namespace
}  // namespace korrimo::collect::test
