// Small helpers shared by the tests.
#pragma once

#include <string>

namespace korrimo::test {

// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);

// Every byte value but carriage return and line feed, in lines of 16, each
// line (the last one too) ended by lineEnd.
std::string AllBytesInLines(const std::string& lineEnd);

}  // namespace korrimo::test
