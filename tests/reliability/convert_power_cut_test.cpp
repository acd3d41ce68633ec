// Real power cuts: a small ext4 file system on a loop device is cut off at
// once (EXT4_IOC_SHUTDOWN without flushing its journal, as a power cut
// leaves a disk) and mounted again, which replays what the journal holds.
// Needs root and loop devices; skipped with a message where they are not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <filesystem>
#include <random>

#include "core/app/program_settings.h"
#include "core/convert/convert_run.h"
#include "core/editor/document.h"
#include "core/platform/fault_hook.h"
#include "reliability/submissions.h"
#include "support/fault_hook_guard.h"
#include "support/test_support.h"

#ifndef EXT4_IOC_SHUTDOWN
#define EXT4_IOC_SHUTDOWN _IOR('X', 125, std::uint32_t)
#endif
#ifndef EXT4_GOING_FLAGS_NOLOGFLUSH
#define EXT4_GOING_FLAGS_NOLOGFLUSH 0x2
#endif

namespace korrimo::test {
namespace {

constexpr const char* kDigest = "1_7_97.txt";

// Runs a command line; true when it ended with 0.  Each command is bounded
// in time, so that a stuck mount cannot hold the suite.
bool Shell(const std::string& command) { return std::system(("timeout 30 " + command + " >/dev/null 2>&1").c_str()) == 0; }

class PowerCut : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a loop-mounted file system needs root; power cuts not tested here";
    if (::access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "no loop devices here; power cuts not tested here";
    image = base / "disk.img";
    disk = base / "disk";
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    if (!Shell("truncate -s 48M " + image) || !Shell("mkfs.ext4 -q -F " + image))
      GTEST_SKIP() << "cannot make an ext4 file system here (mkfs.ext4 from e2fsprogs); power cuts not tested here";
    // A journal commit interval far beyond the test's length: only what
    // the program makes durable itself survives the cut.
    if (!Mount()) GTEST_SKIP() << "cannot loop-mount an ext4 file system here; power cuts not tested here";
    // The auto-path holds nothing but what the test puts there.
    ASSERT_EQ(::rmdir((disk + "/lost+found").c_str()), 0);
    ::sync();
  }
  void TearDown() override {
    if (::chdir(base.path().c_str()) != 0) ADD_FAILURE() << "cannot leave the disk";
    if (mounted) Shell("umount " + disk);
  }
  bool Mount() {
    mounted = Shell("mount -o loop,commit=600 " + image + " " + disk);
    return mounted;
  }
  // Cuts the power: nothing more reaches the disk, the journal is not
  // flushed.  0, or the errno of a kernel that cannot.
  int CutPower() {
    const int fd = ::open(disk.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno;
    std::uint32_t flags = EXT4_GOING_FLAGS_NOLOGFLUSH;
    const int r = ::ioctl(fd, EXT4_IOC_SHUTDOWN, &flags);
    const int e = errno;
    ::close(fd);
    return r == 0 ? 0 : e;
  }
  // The disk mounted again after a cut: what its journal holds is replayed.
  void Remount() {
    ASSERT_EQ(::chdir(base.path().c_str()), 0);
    ASSERT_TRUE(Shell("umount " + disk));
    mounted = false;
    ASSERT_TRUE(Mount());
  }
  void CutPowerAndRemount() {
    if (const int e = CutPower())
      GTEST_SKIP() << "this kernel cannot shut an ext4 file system down (" << std::strerror(e) << ")";
    Remount();
  }

  TempDir base, app;
  std::string image, disk;
  bool mounted = false;
};

TEST_F(PowerCut, ACutRightAfterACompletedRunBringsBackNoFileWhoseRecordIsInTheDigest) {
  // 400 files: the groups of 16, 32, 64 and 128 leave 160 for the last one,
  // whose deletes no later sync of the digest carries to the disk.
  const auto subs = MakeSubmissions(400, 17);
  WriteSubmissions(disk, subs);
  ::sync();
  Conversion run(app.path(), disk);
  EXPECT_EQ(run.Run(), ConvertOutcome::kTooLong);
  EXPECT_EQ(FilesIn(disk), std::vector<std::string>{kDigest});

  CutPowerAndRemount();
  EXPECT_TRUE(NothingLost(disk, kDigest, subs));
  const DigestScan scan = ScanDigest(ReadBytes(disk + "/" + kDigest));
  int back = 0;
  for (const Submission& s : subs) back += Exists(disk + "/" + s.name) && scan.complete.count(s.decoded) > 0;
  EXPECT_EQ(back, 0) << "files came back whose records are in the digest, to be recorded twice";
  EXPECT_EQ(FilesIn(disk), std::vector<std::string>{kDigest});
}

// Cuts in the middle of runs, at a random system call of the run each time
// (drawn from a seeded generator, by count, not by time): within a group's
// writes, between its sync and its deletes, among the deletes.  After each
// cut nothing is lost; once a run has converted what is left, every
// submission has exactly one record.  Before the run's journal, 40 cuts
// during 1,200-file runs gave 6,544 duplicate records (median 128 a cut):
// the records of the group being deleted survived, and so did the files
// whose deletes had not reached the disk.
TEST_F(PowerCut, CutsDuringRunsLoseNothingAndRecordNothingTwice) {
  constexpr int kFiles = 1200, kCuts = 8;
  const char* seedText = std::getenv("KORRIMO_CRASH_SEED");
  const std::uint32_t seed = seedText ? static_cast<std::uint32_t>(std::strtoul(seedText, nullptr, 10)) : 20261220;
  std::mt19937 rng(seed);
  // How many system calls a whole run of as many files makes, in a folder
  // off the disk.
  std::size_t callsOfARun = 0;
  {
    TempDir dry;
    WriteSubmissions(dry.path(), MakeSubmissions(kFiles, 5));
    Conversion run(app.path(), dry.path());
    test::FaultHookGuard faults([&](fs::SysOp, const std::string&) {
      ++callsOfARun;
      return 0;
    });
    run.Run();
    faults.Clear();
  }
  ASSERT_GT(callsOfARun, static_cast<std::size_t>(kFiles));
  const auto subs = MakeSubmissions(kFiles, 31);
  WriteSubmissions(disk, subs);
  ::sync();
  int cuts = 0;
  for (int k = 0; k < kCuts; ++k) {
    // Within the first four fifths of what a run of the files left makes,
    // so that the cut falls within the run.
    const std::size_t left = FilesIn(disk).size();
    const std::size_t at = std::uniform_int_distribution<std::size_t>(1, callsOfARun * left * 4 / 5 / kFiles + 1)(rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", cut " + std::to_string(k) + " at call " + std::to_string(at));
    std::size_t calls = 0;
    int cutFailed = 0;
    bool cut = false;
    test::FaultHookGuard faults([&](fs::SysOp, const std::string&) {
      if (++calls == at) {
        cutFailed = CutPower();
        cut = cutFailed == 0;
      }
      return 0;
    });
    Conversion run(app.path(), disk);
    run.Run();
    faults.Clear();
    if (cutFailed != 0) GTEST_SKIP() << "this kernel cannot shut an ext4 file system down (" << std::strerror(cutFailed) << ")";
    if (!cut) break;  // the run ended before the cut: the rest is converted below
    ++cuts;
    Remount();
    ASSERT_TRUE(NothingLost(disk, kDigest, subs));
  }
  Conversion run(app.path(), disk);
  run.Run();
  EXPECT_EQ(FilesIn(disk), std::vector<std::string>{kDigest});
  const DigestScan scan = ScanDigest(ReadBytes(disk + "/" + kDigest));
  int lost = 0, twice = 0;
  for (const Submission& s : subs) {
    const auto found = scan.complete.find(s.decoded);
    if (found == scan.complete.end()) ++lost;
    else twice += found->second - 1;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(twice, 0) << "duplicate records after " << cuts << " cuts";
  EXPECT_GE(cuts, kCuts / 2);
  RecordProperty("cuts", cuts);
}

TEST_F(PowerCut, SavesThroughALinkAndIntoAFileWithTwoNamesSurviveACutRightAfter) {
  // A settings file that is a link to a shared one, and a document with a
  // second hard link: both are written where they are, and must be on the
  // disk once the save returns.
  const std::string shared = disk + "/shared.ini", ini = disk + "/korrimo.ini";
  WriteBytes(shared, "path=/p\r\nfilter=f\r\n");
  std::filesystem::create_symlink(shared, ini);
  const std::string doc = disk + "/a.txt", other = disk + "/b.txt";
  WriteBytes(doc, "old text\r\n");
  ASSERT_EQ(::link(doc.c_str(), other.c_str()), 0);
  ::sync();
  PostModule pm;
  pm.AppDir = disk;
  ScriptedPrompter ui;
  WriteSetting(pm.AppDir, ui, ini, "filter", "new");
  editor::WriteDocumentFile(doc, "new text\r\n");
  EXPECT_TRUE(ui.shown.empty());

  CutPowerAndRemount();
  EXPECT_TRUE(std::filesystem::is_symlink(ini));
  EXPECT_EQ(ReadBytes(shared), "path=/p\r\nfilter=new\r\n");
  EXPECT_EQ(ReadBytes(doc), "new text\r\n");
  EXPECT_EQ(ReadBytes(other), "new text\r\n");
}

}  // namespace
}  // namespace korrimo::test
