// The conversion child process: started, killed, waited for, measured.
#pragma once

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/types.h>
#endif

#include <string>
#include <vector>

namespace korrimo::test {

struct ChildResult {
  bool killed = false;      // ended by SIGKILL (TerminateProcess on Windows)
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
#ifdef _WIN32
  void* process_ = nullptr;  // the process's HANDLE
  bool killedByUs_ = false;
  bool ended_ = false;
#else
  void Reap(int options);
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  struct rusage usage_ {};
#endif
  std::string outputFile_;
};

// Runs a conversion of autoPath to its end.
ChildResult RunConvertChild(const std::string& autoPath, const std::string& appDir, const std::string& outputFile,
                            const std::string& filter = "form*");

}  // namespace korrimo::test
