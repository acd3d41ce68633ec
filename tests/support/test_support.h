// Small helpers shared by the tests.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

// A test that can only mean something on POSIX systems (signals, chmod modes,
// tmpfs, symbolic links, fork) says why and is skipped on Windows; one that
// only means something on Windows is skipped elsewhere.
#ifdef _WIN32
#define KORRIMO_POSIX_ONLY(why) GTEST_SKIP() << "POSIX systems only: " << why
#define KORRIMO_WINDOWS_ONLY(why) (void)0
#else
#define KORRIMO_POSIX_ONLY(why) (void)0
#define KORRIMO_WINDOWS_ONLY(why) GTEST_SKIP() << "Windows only: " << why
#endif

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
// Whether path is a temporary file a save or the settings file's creation
// writes through (the fixed "tifile.txt", or an unpredictable name beside
// the file saved): a hook that fails its creation makes the file uncreatable.
bool IsSaveTemp(const std::string& path);
void MakeDir(const std::string& path);
// Sets the file's time of last change.
void SetModifiedTime(const std::string& path, std::time_t t);
// The same to the nanosecond (on Windows to the 100 nanoseconds it keeps).
void SetModifiedTimeNs(const std::string& path, std::int64_t ns);
// Takes away (or gives back) everyone's right to write the file: mode 0444 or
// 0644 on POSIX systems, the read-only attribute on Windows.
void SetReadOnly(const std::string& path, bool readOnly = true);

// "formpost" and the number with at least `digits` digits ("formpost00042"):
// names whose sorted order is their numbers' order.
std::string NumberedFormpost(int number, int digits = 5);
// The bare name of path as the folder showed it: for a file the convert run
// took under its private name, the name it had.
std::string ShownName(const std::string& path);
// The path of the file named name in dir as it is now: under the private
// name a convert run took it by, or under its name.
std::string TakenOrNamed(const std::string& dir, const std::string& name);

// Runs body as an ordinary user and returns what it returned.  Root may
// write every file and folder, so under root body runs in a child process
// that has given up root (user and group 65534, no supplementary groups);
// its result comes back through a pipe, and a child that could not give up
// root, threw or died returns a text that says so.  Anyone else runs body
// in this process.
std::string AsOrdinaryUser(const std::function<std::string()>& body);

// Every byte value but carriage return and line feed, in lines of 16, each
// line (the last one too) ended by lineEnd.
std::string AllBytesInLines(const std::string& lineEnd);

}  // namespace korrimo::test
