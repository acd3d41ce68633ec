/*
 * Runs the conversion program as a POSIX child with its standard output sent to a file, and
 * collects its exit status and memory use. Collecting goes through Reap, which sets ended_; after
 * that the pid is not signalled again, since the system may reuse it.
 */
#include "reliability/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>

#include "support/test_support.h"

extern char** environ;

namespace korrimo::test {

ConvertChild::ConvertChild(const std::vector<std::string>& args, const std::string& outputFile)
    : outputFile_(outputFile) {
  std::vector<std::string> all = {KORRIMO_CONVERT_CHILD};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of all, which must not change before the spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int r = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno.
  if (r != 0) throw std::runtime_error("cannot start " + all[0]);
}

ConvertChild::~ConvertChild() {
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    Reap(0);
  }
}

void ConvertChild::Kill() {
  // Does not reap, so Wait can still report the kill.
  if (!ended_) ::kill(pid_, SIGKILL);
}

void ConvertChild::Reap(int options) {
  if (ended_) return;
  pid_t r;
  do {
    r = ::wait4(pid_, &status_, options, &usage_);
  } while (r < 0 && errno == EINTR);
  if (r < 0) throw std::runtime_error("wait4 failed");
  // With WNOHANG a running child gives 0 and ended_ stays false.
  if (r == pid_) ended_ = true;
}

bool ConvertChild::Ended() {
  Reap(WNOHANG);
  return ended_;
}

ChildResult ConvertChild::Wait() {
  Reap(0);
  ChildResult result;
  // Death by another signal leaves killed false and exitCode -1.
  result.killed = WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL;
  result.exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  result.maxRssKiB = usage_.ru_maxrss;
  result.output = ReadBytes(outputFile_);
  return result;
}

ChildResult RunConvertChild(const std::string& autoPath, const std::string& appDir, const std::string& outputFile,
                            const std::string& filter) {
  ConvertChild child({autoPath, appDir, filter}, outputFile);
  return child.Wait();
}

}  // namespace korrimo::test
