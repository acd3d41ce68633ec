// Helpers of the collector's tests: the fixtures, running the collector in
// this process with a message on its input, the files of a directory, and
// the test fixtures that run its command on a folder of their own.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "collect/collect.h"
#include "support/fault_hook_guard.h"
#include "support/test_support.h"

namespace korrimo::collect::test {

// The shared test helpers by their short names, and a folder's files by name.
using korrimo::test::Exists;
using korrimo::test::FaultHookGuard;
using korrimo::test::MakeDir;
using korrimo::test::ReadBytes;
using korrimo::test::TempDir;
using korrimo::test::WriteBytes;
using Files = std::map<std::string, std::string>;

std::string Fixture(const std::string& name);

struct Result {
  int code = -1;
  std::string err;  // what it said on standard error
  std::string out;
  std::string message;  // what it wrote to standard output (--filter)
};

// Runs the collector as if its executable lay in programDir, with input as
// its standard input, waiting at most lockWait for a lock.
Result Collect(const std::vector<std::string>& args, const std::string& programDir, const std::string& input = {},
               std::chrono::milliseconds lockWait = kLockWait);

// The same with input coming through a pipe (as procmail and Dovecot give
// it), a message kept meanwhile in tmpDir, and standard output going to
// outputFd when that is not -1.
Result CollectFromPipe(const std::vector<std::string>& args, const std::string& programDir, const std::string& input,
                       const std::string& tmpDir = "/tmp", int outputFd = -1);

// Every regular file of dir and its bytes.
Files Contents(const std::string& dir);

// A plain-text mail whose body is form, with a Message-ID when id is given.
std::string FormMail(const std::string& form, const std::string& id = {});
// The From_ line each message of the tests' mbox files begins with.
std::string FromLine();

// The collector's command with a folder of its own for its executable (and
// so for korrimo.ini and its memory), and an empty folder to collect into.
class CollectTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkdir(into.c_str(), 0755), 0); }

  Result Run(std::vector<std::string> args, const std::string& input = {}) {
    return Collect(args, program.path(), input);
  }
  Result Into(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {"--into", into});
    return Run(args, input);
  }
  Files Collected() { return Contents(into); }
  void Maildir(const std::string& dir) {
    for (const char* sub : {"", "/new", "/cur", "/tmp"}) ASSERT_EQ(::mkdir((dir + sub).c_str(), 0700), 0);
  }

  TempDir program;  // the folder the collector's executable is taken to lie in
  TempDir base;
  std::string into = base / "inbox";
};

// The collector as a mail filter (--filter) into a folder of its own.
class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkdir(into.c_str(), 0755), 0); }
  std::vector<std::string> Args(std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"--filter", "--into", into};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  TempDir program;
  TempDir base;
  std::string into = base / "forms";
};

}  // namespace korrimo::collect::test
