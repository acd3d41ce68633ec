// The files the collector keeps beside korrimo.ini as users and other
// programs leave them: something else at their names, a log that others
// could read, a log at its turnover size, two collectors turning it over.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "collect/collect_support.h"
#include "collect/log.h"
#include "collect/memory.h"
#include "support/test_support.h"

extern char** environ;

namespace korrimo::collect::test {
namespace {

using korrimo::test::ReadBytes;
using korrimo::test::TempDir;
using korrimo::test::WriteBytes;
using Files = std::map<std::string, std::string>;

// Runs the collector installed in dir with the message on its standard
// input; gives its exit code, or nothing when it had not ended after 20 s
// (it is then killed).
std::optional<int> RunInstalled(const std::string& dir, const std::string& message, std::string& err) {
  const std::string exe = dir + "/korrimo-collect";
  if (!std::filesystem::exists(exe)) std::filesystem::copy_file(KORRIMO_COLLECT_EXE, exe);
  WriteBytes(dir + "/message.eml", message);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (dir + "/message.eml").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    err = "cannot start the collector";
    return -1;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      err = ReadBytes(dir + "/err.txt");
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  err = ReadBytes(dir + "/err.txt");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(KeptFiles, SomethingElseAtTheCollectorsNamesIsRefusedAtOnceAndNamed) {
  // Before: a log that was a named pipe kept the collector in its open for
  // ever (a procmail delivery hung with it); a memory that was a link, a
  // pipe or a folder failed every message with "path/file access error
  // (75)" and nothing said what to do.
  const std::string form = "From: a@example.org\nSubject: form\nContent-Type: text/plain\n\na=1\n";
  enum class Kind { kFifo, kLink, kFolder, kOtherUser };
  struct Case {
    const char* name;
    Kind kind;
    int code;            // the exit status
    std::string said;    // a part of what standard error says
    bool collected;
  };
  const std::string notLogged = "; the log is kept in a regular file of your own";
  const std::string remembered = ": the collector remembers what it collected in a regular file of your own";
  const Case cases[] = {
      {kLogFileName, Kind::kFifo, 0, "cannot write the log {}: it is a named pipe" + notLogged, true},
      {kLogFileName, Kind::kLink, 0, "cannot write the log {}: it is a symbolic link" + notLogged, true},
      {kLogFileName, Kind::kFolder, 0, "cannot write the log {}: it is a folder" + notLogged, true},
      {kLogFileName, Kind::kOtherUser, 0, "cannot write the log {}: it belongs to another user" + notLogged, true},
      {kMemoryFileName, Kind::kFifo, 75, "{} is a named pipe" + remembered, false},
      {kMemoryFileName, Kind::kLink, 75, "{} is a symbolic link" + remembered, false},
      {kMemoryFileName, Kind::kFolder, 75, "{} is a folder" + remembered, false},
      {kMemoryFileName, Kind::kOtherUser, 75, "{} belongs to another user" + remembered, false},
      // The settings file may be a link (it is followed, as the program
      // follows it), but not to something that is no file.
      {"korrimo.ini", Kind::kFifo, 75, "cannot read the settings file {}: It is a named pipe, not a settings file.", false},
      {"korrimo.ini", Kind::kLink, 75, "cannot read the settings file {}: It is a named pipe, not a settings file.", false},
      {"korrimo.ini", Kind::kFolder, 75, "cannot read the settings file {}: It is a folder, not a settings file.", false},
  };
  for (const Case& c : cases) {
    const char* kinds[] = {"a named pipe", "a symbolic link", "a folder", "another user's file"};
    SCOPED_TRACE(std::string(c.name) + " is " + kinds[static_cast<int>(c.kind)]);
    if (c.kind == Kind::kOtherUser && ::geteuid() != 0) {
      std::printf("not tried without root (a file of another user): %s\n", c.name);
      continue;
    }
    TempDir dir;
    const std::string forms = dir / "forms", at = dir / c.name;
    ASSERT_EQ(::mkdir(forms.c_str(), 0700), 0);
    if (std::string(c.name) != "korrimo.ini") WriteBytes(dir / "korrimo.ini", "path=" + forms + "\r\nfilter=form*\r\n");
    switch (c.kind) {
      case Kind::kFifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
      case Kind::kFolder: ASSERT_EQ(::mkdir(at.c_str(), 0700), 0); break;
      case Kind::kLink:
        // To a file of the same kind, or for the settings to a named pipe.
        if (std::string(c.name) == "korrimo.ini") {
          ASSERT_EQ(::mkfifo((dir / "elsewhere").c_str(), 0600), 0);
        } else {
          WriteBytes(dir / "elsewhere", "");
        }
        ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), at.c_str()), 0);
        break;
      case Kind::kOtherUser:
        WriteBytes(at, "");
        ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
        break;
    }
    std::string err;
    const std::optional<int> code = RunInstalled(dir.path(), form, err);
    ASSERT_TRUE(code.has_value()) << "the collector waited on " << at << " for 20 s: " << err;
    EXPECT_EQ(*code, c.code) << err;
    std::string said = c.said;
    said.replace(said.find("{}"), 2, at);
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(Contents(forms), (c.collected ? Files{{"formpost", "a=1"}} : Files{})) << err;
  }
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
