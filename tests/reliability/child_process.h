// The conversion child process: started, killed, waited for, measured.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace korrimo::test {

struct ChildResult {
  bool killed = false;      // ended by SIGKILL
  int exitCode = -1;        // when it ended by itself
  long maxRssKiB = 0;       // its peak resident memory
  std::string output;       // what it printed
};

class ConvertChild {
 public:
  // Starts convert_child with these arguments; its output goes to outputFile.
  ConvertChild(const std::vector<std::string>& args, const std::string& outputFile);
  ~ConvertChild();
  ConvertChild(const ConvertChild&) = delete;
  ConvertChild& operator=(const ConvertChild&) = delete;

  void Kill();
  // True once the process has ended (it is then reaped; Wait gives its result).
  bool Ended();
  ChildResult Wait();

 private:
  void Reap(int options);
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  struct rusage usage_ {};
  std::string outputFile_;
};

// Runs a conversion of autoPath to its end.
ChildResult RunConvertChild(const std::string& autoPath, const std::string& appDir, const std::string& outputFile,
                            const std::string& filter = "form*");

}  // namespace korrimo::test
