// Run-time failures and their numeric error codes.
//
// Every failure of the file, text and date services is a RuntimeError that
// carries the classic numeric run-time code, so that messages such as
// "pull@err=70" read the same as they always have.  A routine that handles
// failures catches RuntimeError around its whole body; a routine that does not
// lets it pass to its caller.
#pragma once

#include <stdexcept>
#include <string>

namespace korrimo {

namespace err {
inline constexpr int kInvalidArgument = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kBadFileName = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIO = 57;
inline constexpr int kFileExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
// A rename whose two names lie on different file systems.
inline constexpr int kRenameAcrossDrives = 74;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;
// An operating-system error without a classic counterpart keeps a code of its
// own: this base plus the errno value (on Windows the Win32 error code).
inline constexpr int kOsErrorBase = 1000;
}  // namespace err

class RuntimeError : public std::runtime_error {
 public:
  // detail names what failed: mostly a file's or folder's full name.  cause
  // is the system's own description of the failure ("Permission denied");
  // without one, the code's description stands for it.
  explicit RuntimeError(int code, const std::string& detail = {}, const std::string& cause = {});
  int code() const noexcept { return code_; }
  const std::string& subject() const noexcept { return subject_; }
  const std::string& cause() const noexcept { return cause_; }

 private:
  int code_;
  std::string subject_;
  std::string cause_;
};

// A message's detail text in plain words: the file or folder concerned, the
// cause, and what the user can do.  Empty parts are left out; lines end "\n".
std::string DetailText(const std::string& subject, const std::string& cause, const std::string& advice = {});
// The same for a failure: its subject and cause, then the advice.
std::string DetailText(const RuntimeError& e, const std::string& advice = {});
// A failure's cause as a sentence: "Permission denied."
std::string CauseSentence(const RuntimeError& e);

// What the operation was doing when errno was set; it decides between codes
// that the operating system reports alike (EACCES while creating a new file is
// a path/file access error, on an existing file a permission error).
enum class FileOp { kOpenRead, kCreate, kOther };

int CodeFromErrno(int errnum, FileOp op = FileOp::kOther);

// A short English description of a code, for messages that explain a failure
// in words ("permission denied (70)").
std::string DescribeCode(int code);

[[noreturn]] void ThrowErrno(int errnum, const std::string& what, FileOp op = FileOp::kOther);

}  // namespace korrimo
