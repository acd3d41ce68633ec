// A really full file system: a tmpfs of 256 KiB mounted for the test (which
// needs root; skipped with a message where mounting is not allowed), filled
// up, then a conversion and a settings write into it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/app/program_settings.h"
#include "core/convert/convert_run.h"
#include "core/convert/run_journal.h"
#include "reliability/submissions.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

constexpr const char* kDigest = "1_7_97.txt";

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    disk = base / "disk";
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; not tested here";
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); not tested here";
    mounted = true;
  }
  void TearDown() override {
    if (::chdir(base.path().c_str()) != 0) ADD_FAILURE() << "cannot leave the disk";
    if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
  }

  // Fills the disk with a file of its own, leaving `room` bytes free.
  void Fill(off_t room) {
    const std::string filler = disk + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, st.st_size - room)), 0);
    ::close(fd);
  }
  void Unfill() { ASSERT_EQ(::unlink((disk + "/filler").c_str()), 0); }

  std::vector<std::string> Files() {
    std::vector<std::string> out;
    for (const std::string& n : FilesIn(disk))
      if (n != "filler") out.push_back(n);
    return out;
  }

  TempDir base;
  std::string disk;
  bool mounted = false;
};

TEST_F(FullDisk, AConversionIntoAFullDiskLosesNothingAndTheNextRunConvertsAll) {
  // Submissions of some 600 bytes: the first group of records is larger than
  // the one page left, so the disk fills in the middle of a write.
  auto subs = MakeSubmissions(20, 3);
  for (Submission& s : subs) {
    s.bytes += "&pad=" + std::string(600, 'p');
    s.decoded += "\r\npad: " + std::string(600, 'p');
  }
  for (off_t room : {off_t{0}, off_t{4096}}) {
    SCOPED_TRACE("room left " + std::to_string(room));
    WriteSubmissions(disk, subs);
    Fill(room);
    Conversion run(base.path(), disk);
    ScriptedPrompter& ui = run.ui;

    EXPECT_EQ(run.Run(), ConvertOutcome::kEnded);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"auto!fuct: 61"});
    // Below it: the file that could not be written, the system's cause,
    // and what to do.  With no room at all that is the run's journal, which
    // is written before the digest; with a page left, the digest.
    const std::string full = room == 0 ? kJournalName : kDigest;
    // (The journal's name ends in the run's id.)
    const std::string& detail = ui.Nth(0).detail;
    EXPECT_EQ(detail.rfind(disk + "/" + full, 0), 0u) << detail;
    EXPECT_NE(detail.find("\nNo space left on device.\nFree some space"), std::string::npos) << detail;
    // Every file stays; the digest the run created could take no record
    // and is gone again.
    EXPECT_EQ(Files().size(), subs.size());
    EXPECT_FALSE(Exists(disk + "/" + kDigest));

    Unfill();
    ui.shown.clear();
    EXPECT_EQ(run.Run(), ConvertOutcome::kShown);
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(Files(), std::vector<std::string>{kDigest});
    const DigestScan scan = ScanDigest(ReadBytes(disk + "/" + kDigest));
    for (const Submission& s : subs) EXPECT_EQ(scan.complete.count(s.decoded), 1u) << s.name;
    EXPECT_EQ(scan.torn, 0);
    ASSERT_EQ(::unlink((disk + "/" + kDigest).c_str()), 0);
  }
}

TEST_F(FullDisk, ASettingsWriteIntoAFullDiskLeavesTheFileWhole) {
  const std::string ini = disk + "/korrimo.ini";
  const std::string before = "path=/posts\r\nfilter=form*\r\n";
  WriteBytes(ini, before);
  Fill(0);
  PostModule pm;
  pm.AppDir = disk;
  ScriptedPrompter ui;
  WriteSetting(pm.AppDir, ui, ini, "path", "/a/much/longer/path/to/the/posts");
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"pull@err=61"});
  EXPECT_EQ(ReadBytes(ini), before);
  EXPECT_EQ(Files(), std::vector<std::string>{"korrimo.ini"});  // no temporary file left
  ui.shown.clear();
  EXPECT_EQ(ReadSetting(pm.AppDir, ui, ini, "path"), "/posts");
  EXPECT_TRUE(ui.shown.empty());
}

}  // namespace
}  // namespace korrimo::test
