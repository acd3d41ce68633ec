// Where the user reads what the collector did with each message: every line
// it reports on standard error also goes, with the time and the process, to
// a log file beside the settings file (and the memory).  Under a delivery
// agent standard error often goes nowhere; the log stays.  The log is kept
// small: once it reaches kLogLimit bytes it becomes the .old file (replacing
// the one before) and a new log begins.
#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "core/app/reserved_names.h"

namespace korrimo::collect {

inline constexpr const char* kLogFileName = kCollectorLogName;
inline constexpr const char* kOldLogFileName = kCollectorOldLogName;
inline constexpr std::size_t kLogLimit = 1u << 20;

// A stream buffer that hands every line to the stream it was made with at
// once and, from Open() on, to the log file too (with the lines written
// before Open()).
class LoggedLines : public std::streambuf {
 public:
  explicit LoggedLines(std::ostream& err) : err_(err) {}
  ~LoggedLines() override;
  LoggedLines(const LoggedLines&) = delete;
  LoggedLines& operator=(const LoggedLines&) = delete;

  // Appends from now on to the log file at path.  A log that cannot be
  // written is worth one line on the stream, not a failure.
  void Open(const std::string& path);

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void Line(const std::string& line);
  void ToLog(const std::string& line);
  void Rotate(std::size_t adding);

  std::ostream& err_;
  std::string partial_;
  std::vector<std::string> early_;  // lines before Open()
  bool opened_ = false;
  std::string path_;
  int fd_ = -1;
};

}  // namespace korrimo::collect
