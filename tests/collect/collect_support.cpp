/*
 * Runs the collector inside the test process and gives back its exit code, its two text streams
 * and the message it wrote. Input reaches it either from a seekable temporary file or through a
 * pipe fed by a second thread; both ways meet in one runner that fills the context and calls
 * RunCollect. The remaining helpers build mail text and read fixtures or whole folders for
 * comparison.
 */
#include "collect/collect_support.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/platform/directories.h"
#include "core/platform/paths.h"
#include "support/test_support.h"

namespace korrimo::collect::test {

std::string Fixture(const std::string& name) { return korrimo::test::ReadBytes(std::string(KORRIMO_COLLECT_FIXTURES) + "/" + name); }

namespace {

// The name is gone before the descriptor is returned, so the file lasts only until the caller
// closes it, and a failing test leaves nothing in /tmp.
int Unlinked() {
  char name[] = "/tmp/korrimo-collect-test-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp");
  ::unlink(name);
  return fd;
}

std::string ReadFrom(int fd) {
  std::string data;
  char buf[65536];
  ::lseek(fd, 0, SEEK_SET);
  // Reading starts from offset 0 because the collector's writes left the shared offset at the end;
  // a read error ends the loop just as end of file does.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) data.append(buf, static_cast<std::size_t>(n));
  return data;
}

Result Run(const std::vector<std::string>& args, const std::string& programDir, int input, const std::string& tmpDir,
           int outputFd, std::chrono::milliseconds lockWait = kLockWait) {
  // With a caller's outputFd no temporary file is made, output stays -1, and Result.message is
  // left empty.
  const int output = outputFd >= 0 ? -1 : Unlinked();
  std::ostringstream out, err;
  CollectContext context;
  context.programDir = programDir;
  context.folders = FolderEnvironment{programDir + "/home", "", ""};
  context.input = input;
  context.output = outputFd >= 0 ? outputFd : output;
  context.tmpDir = tmpDir;
  context.out = &out;
  context.err = &err;
  context.lockWait = lockWait;
  Result r;
  r.code = RunCollect(args, context);
  r.err = err.str();
  r.out = out.str();
  if (output >= 0) {
    r.message = ReadFrom(output);
    ::close(output);
  }
  return r;
}

}  // namespace

Result Collect(const std::vector<std::string>& args, const std::string& programDir, const std::string& input,
               std::chrono::milliseconds lockWait) {
  // The input comes from an unlinked temporary file, as a delivery agent's
  // file would give it.
  const int fd = Unlinked();
  if (::write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) throw std::runtime_error("write");
  ::lseek(fd, 0, SEEK_SET);
  Result r = Run(args, programDir, fd, "/tmp", -1, lockWait);
  ::close(fd);
  return r;
}

Result CollectFromPipe(const std::vector<std::string>& args, const std::string& programDir, const std::string& input,
                       const std::string& tmpDir, int outputFd) {
  // A collector that reads nothing must not end this process by a signal.
  ::signal(SIGPIPE, SIG_IGN);
  int p[2];
  if (::pipe(p) != 0) throw std::runtime_error("pipe");
  // A pipe holds only a limited amount, so writing a large input from this thread before Run would
  // block with nobody reading.
  std::thread writer([&] {
    for (std::size_t at = 0; at < input.size();) {
      const ssize_t n = ::write(p[1], input.data() + at, input.size() - at);
      // Once the read end is closed, write fails with EPIPE instead of raising the ignored signal,
      // and the thread can finish.
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(p[1]);
  });
  Result r = Run(args, programDir, p[0], tmpDir, outputFd);
  // A collector that stopped reading early must not leave the writer stuck.
  ::close(p[0]);
  writer.join();
  return r;
}

std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& n : fs::ListRegularFiles(dir)) files[n] = korrimo::test::ReadBytes(fs::JoinPath(dir, n));
  return files;
}

std::string FormMail(const std::string& form, const std::string& id) {
  std::string m = "From: a@example.org\nSubject: form\n";
  if (!id.empty()) m += "Message-ID: <" + id + ">\n";
  return m + "Content-Type: text/plain\n\n" + form + "\n";
}

std::string FromLine() { return "From a@example.org Sun Dec 20 06:00:00 2026\n"; }

}  // namespace korrimo::collect::test
