// The collector's power cuts: a small ext4 file system on a loop device
// holds the program's folder (settings and memory) and the auto-path; it is
// cut off at once (EXT4_IOC_SHUTDOWN without flushing its journal) while a
// collector works, and mounted again.  Needs root and loop devices; skipped
// with a message where they are not.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "collect/collect_support.h"
#include "collect/delivery.h"
#include "support/test_support.h"

#ifndef EXT4_IOC_SHUTDOWN
#define EXT4_IOC_SHUTDOWN _IOR('X', 125, std::uint32_t)
#endif
#ifndef EXT4_GOING_FLAGS_NOLOGFLUSH
#define EXT4_GOING_FLAGS_NOLOGFLUSH 0x2
#endif

extern char** environ;

namespace korrimo::collect::test {
namespace {

bool Shell(const std::string& command) { return std::system(("timeout 30 " + command + " >/dev/null 2>&1").c_str()) == 0; }

// The kernel may hold a file system that was cut off for a moment after the
// process that used it ended: the unmount is tried again for a while.
bool Unmount(const std::string& disk) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Shell("umount " + disk)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Cuts the file system off at once, its journal unflushed.
void Cut(const std::string& disk) {
  const int fd = ::open(disk.c_str(), O_RDONLY | O_DIRECTORY);
  std::uint32_t flags = EXT4_GOING_FLAGS_NOLOGFLUSH;
  if (fd >= 0) {
    ::ioctl(fd, EXT4_IOC_SHUTDOWN, &flags);
    ::close(fd);
  }
}

// The formposts in dir, not counting the collectors' temporary files.
int CountFormposts(const std::string& dir) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    n += entry.path().filename().string().rfind(kTempPrefix, 0) != 0;
  return n;
}

struct CollectorRun {
  int status = 0;      // the exit code, or -SIGNAL
  bool cut = false;    // the file system was cut off while the command ran
  int before = 0;      // formposts in the auto-path when the cut fell
};

// Runs the command (found on PATH); when cutAt is 0 or more, cuts the file
// system off as soon as that many new formposts have appeared in forms while
// it runs, a place in the run that its own work marks, whatever the
// machine's speed.
CollectorRun RunCollector(std::vector<std::string> all, const std::string& disk, const std::string& forms = {},
                 int cutAt = -1) {
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  CollectorRun run;
  const int start = cutAt >= 0 ? CountFormposts(forms) : 0;
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) {
    run.status = -1;
    return run;
  }
  int status = 0;
  pid_t ended = 0;
  if (cutAt >= 0) {
    // Watched until the count is reached, then cut while the collector is
    // still at work (it has not ended: waitpid said so just before).
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0) {
      const int now = CountFormposts(forms);
      if (now - start >= cutAt) {
        Cut(disk);
        run.cut = true;
        run.before = now;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  if (ended == 0)
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return run;
}

TEST(CollectPowerCut, CutsWhileCollectingLoseNothingAndRecordNothingTwice) {
  if (::geteuid() != 0) GTEST_SKIP() << "a loop-mounted file system needs root; the collector's power cuts not tested here";
  if (::access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "no loop devices here; power cuts not tested here";
  TempDir base;
  const std::string image = base / "disk.img", disk = base / "disk";
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  if (!Shell("truncate -s 64M " + image) || !Shell("mkfs.ext4 -q -F " + image))
    GTEST_SKIP() << "cannot make an ext4 file system here (mkfs.ext4 from e2fsprogs); power cuts not tested here";
  // A journal commit interval far beyond the test's length: only what the
  // collector makes durable itself survives a cut.
  auto mount = [&] { return Shell("mount -o loop,commit=600 " + image + " " + disk); };
  if (!mount()) GTEST_SKIP() << "cannot loop-mount an ext4 file system here; power cuts not tested here";
  struct Unmounter {
    std::string d;
    ~Unmounter() { Unmount(d); }
  } unmount{disk};
  // Messages with one formpost each, all different: 600 (three batches)
  // before each cut, so that every cut finds work.
  const std::string md = base / "Maildir";
  for (const char* sub : {"", "/new", "/cur", "/tmp"}) std::filesystem::create_directories(md + sub);
  std::map<std::string, int> expected;
  auto arrive = [&](int count) {
    for (int n = 0; n < count; ++n) {
      const int i = static_cast<int>(expected.size());
      const std::string form = "id=" + std::to_string(i) + "&pad=" + std::string(static_cast<std::size_t>(i * 7 % 900), 'p');
      WriteBytes(md + "/new/" + std::to_string(1700000000 + i) + ".M" + std::to_string(i) + ".host",
                 "From: a@example.org\nSubject: form\nContent-Type: text/plain\n\n" + form + "\n");
      expected[form] = 0;
    }
  };
  arrive(600);
  const std::string program = disk + "/program", forms = disk + "/forms";
  std::filesystem::create_directories(program);
  std::filesystem::create_directories(forms);
  const std::string exe = program + "/korrimo-collect";
  std::filesystem::copy_file(KORRIMO_COLLECT_EXE, exe);
  WriteBytes(program + "/korrimo.ini", "[settings]\r\npath=" + forms + "\r\nfilter=form*\r\n");
  ::sync();
  // First a cut in the window a random moment seldom hits: the first
  // batch's formposts are linked and their folder synced, and the power
  // goes just before the keys are durable (strace kills the collector on
  // entering the memory's second fsync, then the file system is cut off).
  // Only the pending lines tell the next run that those formposts are in
  // place; without them it writes the batch again.
  if (std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") == 0) {
    const std::string memory = program + "/" + kCollectedFileName;
    ASSERT_EQ(RunCollector({"strace", "-f", "-qq", "-o", "/dev/null", "-P", memory, "-e", "trace=fsync", "-e",
                            "inject=fsync:signal=SIGKILL:when=2", exe, "--maildir", md},
                           disk)
                  .status,
              -SIGKILL);
    Cut(disk);
    ASSERT_TRUE(Unmount(disk));
    ASSERT_TRUE(mount());
    arrive(600);
  } else {
    std::printf("strace is missing or cannot trace here: the cut before the keys' sync is not tested\n");
  }
  // Cuts at places within such a run (a seeded sequence): once the run has
  // written that many of its formposts, from none (still reading the mail
  // and its memory) to half of them, the other half still to be written, the collector failing or cut off in
  // the middle of its work, and 600 more messages after each; then a run to
  // the end.  Each cut falls while the collector runs, however fast the
  // machine is.
  std::mt19937 rng(20261220);
  int cuts = 0;
  for (int k = 0; k < 8; ++k) {
    const int at = k == 0 ? 0 : std::uniform_int_distribution<int>(1, 300)(rng);
    SCOPED_TRACE("cut " + std::to_string(k) + ", once " + std::to_string(at) + " new formposts were written");
    const CollectorRun run = RunCollector({exe, "--maildir", md}, disk, forms, at);
    if (run.cut) {
      ++cuts;
      std::printf("cut %d: at %d new formposts (%d in the folder); the collector ended with %d\n", k, at, run.before,
                  run.status);
    } else {
      std::printf("cut %d: the collector ended (%d) before %d new formposts were written\n", k, run.status, at);
    }
    ASSERT_TRUE(Unmount(disk));
    ASSERT_TRUE(mount());
    arrive(600);
  }
  EXPECT_EQ(RunCollector({exe, "--maildir", md}, disk).status, 0);
  int lost = 0, twice = 0;
  for (const auto& [name, bytes] : Contents(forms)) {
    if (name.rfind(kTempPrefix, 0) == 0) continue;
    auto it = expected.find(bytes);
    ASSERT_NE(it, expected.end()) << name << " is torn or foreign";
    ++it->second;
  }
  for (const auto& [form, n] : expected) {
    lost += n == 0;
    twice += n > 1 ? n - 1 : 0;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(twice, 0);
  // Each run has 600 new messages or more, so that every count above is
  // reached with hundreds of formposts still to write.
  EXPECT_EQ(cuts, 8) << "not every cut fell within a run (the lines above say where each fell)";
  RecordProperty("cuts within a run", cuts);
}

}  // namespace
}  // namespace korrimo::collect::test
