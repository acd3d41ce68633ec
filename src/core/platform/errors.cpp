/*
 * Turns errno values into numeric run-time codes and codes into words, and builds the texts shown
 * for a failure. ThrowErrno runs the whole path: CodeFromErrno picks the code, and RuntimeError
 * stores it with the subject and the system's own wording. DetailText and CauseSentence later read
 * those parts back for a message.
 */
#include "core/platform/errors.h"

#include "core/platform/win32_errors.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace korrimo {

// what() uses the code's description even when a cause is given: code 70 with "a.txt" and
// "Permission denied" reads "a.txt: permission denied", while cause() keeps the system's wording.
RuntimeError::RuntimeError(int code, const std::string& detail, const std::string& cause)
    : std::runtime_error(detail.empty() ? DescribeCode(code) : detail + ": " + DescribeCode(code)),
      code_(code),
      subject_(detail),
      cause_(cause.empty() ? DescribeCode(code) : cause) {}

// Newlines go only between parts that are present, so "a.txt", "" and "Try again." give two lines
// with no blank one and no newline at the end.
std::string DetailText(const std::string& subject, const std::string& cause, const std::string& advice) {
  std::string out;
  for (const std::string* part : {&subject, &cause, &advice}) {
    if (part->empty()) continue;
    if (!out.empty()) out += "\n";
    out += *part;
  }
  return out;
}

// The empty check guards cause[0] and back(). A cause that already ends in a period gets no second
// one.
std::string CauseSentence(const RuntimeError& e) {
  std::string cause = e.cause();
  if (!cause.empty()) {
    cause[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cause[0])));
    if (cause.back() != '.') cause += '.';
  }
  return cause;
}

std::string DetailText(const RuntimeError& e, const std::string& advice) {
  return DetailText(e.subject(), CauseSentence(e), advice);
}

int CodeFromErrno(int errnum, FileOp op) {
  switch (errnum) {
    case ENOENT:
      return err::kFileNotFound;
    case ENOTDIR:
      return err::kPathNotFound;
    case EACCES:
    case EPERM:
      return op == FileOp::kCreate ? err::kPathFileAccess : err::kPermissionDenied;
    case EROFS:
    case EISDIR:
    case ELOOP:  // a symbolic link where none is followed
    case EBUSY:
    case ETXTBSY:
      return err::kPathFileAccess;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return err::kDiskFull;
    case EIO:
      return err::kDeviceIO;
    case EMFILE:
    case ENFILE:
      return err::kTooManyFiles;
    case ENAMETOOLONG:
    case EILSEQ:
      return err::kBadFileName;
    // POSIX lets a system report a directory that is not empty with either of these values, so
    // both share a code.
    case EEXIST:
    case ENOTEMPTY:
      return err::kFileExists;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return err::kDeviceUnavailable;
    case EINVAL:
      return err::kInvalidArgument;
    case EOVERFLOW:
      return err::kOverflow;
    case ENOMEM:
      return err::kOutOfMemory;
    case EXDEV:
      return err::kRenameAcrossDrives;
    default:
      // Adding the base keeps the errno recoverable: on Linux EPIPE, 32, becomes 1032, and
      // DescribeCode subtracts the base again to find its text.
      return err::kOsErrorBase + errnum;
  }
}

std::string DescribeCode(int code) {
  switch (code) {
    case err::kInvalidArgument: return "invalid argument";
    case err::kOverflow: return "overflow";
    case err::kOutOfMemory: return "out of memory";
    case err::kBadFileName: return "bad file name";
    case err::kFileNotFound: return "file not found";
    case err::kDeviceIO: return "device I/O error";
    case err::kFileExists: return "file already exists";
    case err::kDiskFull: return "disk full";
    case err::kTooManyFiles: return "too many files";
    case err::kDeviceUnavailable: return "device unavailable";
    case err::kPermissionDenied: return "permission denied";
    case err::kRenameAcrossDrives: return "rename with different drive";
    case err::kPathFileAccess: return "path/file access error";
    case err::kPathNotFound: return "path not found";
    default:
#ifdef _WIN32
      if (code > err::kOsErrorBase) return DescribeWin32Error(static_cast<std::uint32_t>(code - err::kOsErrorBase));
#else
      if (code > err::kOsErrorBase) return std::strerror(code - err::kOsErrorBase);
#endif
      return "error " + std::to_string(code);
  }
}

// The system's text is kept as the cause because several errno values share a code: EROFS and
// EISDIR both become 75, and only the cause tells them apart.
void ThrowErrno(int errnum, const std::string& what, FileOp op) {
  throw RuntimeError(CodeFromErrno(errnum, op), what, std::strerror(errnum));
}

}  // namespace korrimo
