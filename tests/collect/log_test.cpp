// The log beside korrimo.ini: every message's line, the user's alone
// whatever the umask, turned over at its limit, and turned over once by two
// collectors at a time, under its lock.
#include "collect/log.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "collect/collect_support.h"
#include "support/test_support.h"

namespace korrimo::collect::test {
namespace {

TEST_F(FilterTest, TheLogKeepsEveryMessagesLineAndStaysSmall) {
  const std::string log = program / kLogFileName;
  // A log at its limit (1 MiB, as the manual page says) becomes the old one,
  // and the new line starts a new log.
  const std::string full(1048576 - 10, 'o');
  WriteBytes(log, full);
  Result r = Collect(Args(), program.path(), Fixture("letter.eml"));
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(ReadBytes(program / kOldLogFileName), full);
  const std::string line = ReadBytes(log);
  EXPECT_NE(line.find("korrimo-collect: standard input <letter@example.org>: no formpost\n"), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  // A Message-ID that would break the line (an encoded line feed) cannot
  // fake a line of the log.
  r = Collect(Args(), program.path(), "From: a@b\nMessage-ID: <x =?utf-8?q?a=0Ab?=@y>\nSubject: form\n\na=1\n");
  EXPECT_EQ(r.err, "korrimo-collect: standard input <x a?b@y>: formpost written into " + into + "\n");
  const std::string lines = ReadBytes(log);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
  // A log that cannot be written is said once and is no failure.
  ::unlink(log.c_str());
  ASSERT_EQ(::mkdir(log.c_str(), 0755), 0);
  r = Collect(Args(), program.path(), Fixture("body_8bit.eml"));
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_NE(r.err.find("note: cannot write the log " + log), std::string::npos) << r.err;
  EXPECT_EQ(Contents(into).size(), 2u);
}

TEST(KeptFiles, TheLogIsTheUsersAloneWhateverTheUmaskAndTurnsOverAtOneMebibyte) {
  // It holds addresses and Message-IDs (before, planted: made 0644, and
  // with an everyone-readable umask readable by everyone).
  TempDir dir;
  const std::string log = dir / kLogFileName;
  const mode_t umask = ::umask(0);
  auto line = [&](const std::string& text) {
    std::ostringstream err;
    LoggedLines lines(err);
    lines.Open(log);
    std::ostream(&lines) << text << "\n";
  };
  line("first!");
  ::umask(umask);
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A log an earlier version or the user opened to others is closed again.
  ASSERT_EQ(::chmod(log.c_str(), 0644), 0);
  line("second");
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The turnover size is the manual page's 1 MiB: a log that a line brings
  // to exactly 1048576 bytes stays; one that a line would carry one byte
  // past it is turned over first.
  const std::size_t entry = ReadBytes(log).size() / 2;  // the two lines are alike in length
  ASSERT_EQ(ReadBytes(log).size(), 2 * entry);
  WriteBytes(log, std::string(1048576 - entry - 1, 'o') + "\n");
  line("fourth");
  EXPECT_EQ(ReadBytes(log).size(), 1048576u);
  EXPECT_FALSE(korrimo::test::Exists(dir / kOldLogFileName));
  const std::string before = std::string(1048576 - entry, 'o') + "\n";
  WriteBytes(log, before);
  line("fifth!");
  EXPECT_EQ(ReadBytes(dir / kOldLogFileName), before);
  EXPECT_EQ(ReadBytes(log).size(), entry);
  ASSERT_EQ(::stat((dir / kOldLogFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(KeptFiles, TwoCollectorsTurningTheLogOverAtOnceLoseNoLine) {
  // Both have the log open; the first turns it over, and the second, whose
  // file is the old log by then, must see that and not turn the new log
  // over too (before, planted: it did, and the old log with every line in
  // it was replaced).  The second goes once the first is done, so that the
  // new log stands when it looks.
  TempDir dir;
  const std::string log = dir / kLogFileName;
  std::string fill;
  for (int i = 0; fill.size() < 1048576 - 4000; ++i) fill += "fill " + std::to_string(i) + "\n";
  WriteBytes(log, fill);
  int ready[2], go[2][2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  for (auto& p : go) ASSERT_EQ(::pipe(p), 0);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      std::ostringstream err;
      LoggedLines lines(err);
      lines.Open(log);
      char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1 || ::read(go[c][0], &byte, 1) != 1) _exit(2);
      std::ostream out(&lines);
      for (int i = 0; i < 300; ++i) out << "child " << c << " line " << i << "\n";
      if (::write(done[1], &byte, 1) != 1) _exit(3);
      _exit(0);
    }
  }
  char byte;
  for (int c = 0; c < 2; ++c) ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "child " << c << " did not open the log";
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(::write(go[c][1], "g", 1), 1);
    ASSERT_EQ(::read(done[0], &byte, 1), 1) << "child " << c << " did not write its lines";
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int fd : {ready[0], ready[1], done[0], done[1], go[0][0], go[0][1], go[1][0], go[1][1]}) ::close(fd);
  const std::string old = ReadBytes(dir / kOldLogFileName), now = ReadBytes(log);
  EXPECT_EQ(old.rfind(fill, 0), 0u) << "the old log does not begin with what the log held";
  const std::string all = old + now;
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 300; ++i) {
      const std::string text = "] child " + std::to_string(c) + " line " + std::to_string(i) + "\n";
      const std::size_t at = all.find(text);
      ASSERT_NE(at, std::string::npos) << "lost: " << text;
      EXPECT_EQ(all.find(text, at + 1), std::string::npos) << "twice: " << text;
    }
  }
}

TEST(KeptFiles, ACollectorTurnsTheLogOverOnlyUnderTheLogsLock) {
  // Another collector holds the lock while it turns the log over: this one
  // waits for it (the kernel lists it as waiting) and renames nothing
  // meanwhile (before, planted: without the lock, both could rename).
  std::ifstream probe("/proc/locks");
  if (!probe) GTEST_SKIP() << "no /proc/locks here to see a collector wait for the lock";
  TempDir dir;
  const std::string log = dir / kLogFileName, full = std::string(1048576 - 10, 'o') + "\n";
  WriteBytes(log, full);
  const int holder = ::open(log.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ostringstream err;
    LoggedLines lines(err);
    lines.Open(log);
    std::ostream(&lines) << "a line past the limit\n";
    _exit(0);
  }
  bool waiting = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!waiting && std::chrono::steady_clock::now() < deadline) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
      if (line.find("-> FLOCK") != std::string::npos && line.find(" " + std::to_string(child) + " ") != std::string::npos)
        waiting = true;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(waiting) << "the collector never waited for the log's lock";
  EXPECT_FALSE(korrimo::test::Exists(dir / kOldLogFileName)) << "the log was turned over under another's lock";
  ASSERT_EQ(::flock(holder, LOCK_UN), 0);
  ::close(holder);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(ReadBytes(dir / kOldLogFileName), full);
  EXPECT_NE(ReadBytes(log).find("a line past the limit\n"), std::string::npos);
}

}  // namespace
}  // namespace korrimo::collect::test
