// Helpers of the collector's tests: the fixtures, running the collector in
// this process with a message on its input, and the files of a directory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "collect/collect.h"

namespace korrimo::collect::test {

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
std::map<std::string, std::string> Contents(const std::string& dir);

}  // namespace korrimo::collect::test
