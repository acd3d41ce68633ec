#include "core/platform/win32_errors.h"

namespace korrimo {
namespace {

// The Win32 error codes of winerror.h that the table knows.
namespace win {
constexpr std::uint32_t kFileNotFound = 2, kPathNotFound = 3, kTooManyOpenFiles = 4, kAccessDenied = 5,
                        kNotEnoughMemory = 8, kInvalidDrive = 15, kCurrentDirectory = 16, kNotSameDevice = 17,
                        kWriteProtect = 19, kBadUnit = 20, kNotReady = 21, kCrc = 23, kSeek = 25,
                        kSectorNotFound = 27, kWriteFault = 29, kReadFault = 30, kGenFailure = 31,
                        kSharingViolation = 32, kLockViolation = 33, kHandleEof = 38, kHandleDiskFull = 39,
                        kBadNetPath = 53, kNetNameDeleted = 64, kBadNetName = 67, kFileExists = 80,
                        kInvalidParameter = 87, kDiskFull = 112, kInvalidName = 123, kDirNotEmpty = 145,
                        kBadPathname = 161, kAlreadyExists = 183, kFilenameExcedRange = 206, kDirectory = 267,
                        kDeletePending = 303, kIoDevice = 1117, kNoUnicodeTranslation = 1113,
                        kDiskQuotaExceeded = 1295, kUserMappedFile = 1224, kCantAccessFile = 1920,
                        kOutOfMemory = 14, kStoppedOnSymlink = 681, kCantResolveFilename = 1921;
}  // namespace win

}  // namespace

int CodeFromWin32(std::uint32_t error, FileOp op) {
  switch (error) {
    case win::kFileNotFound:
      return err::kFileNotFound;
    case win::kPathNotFound:
    case win::kBadNetPath:
    case win::kBadNetName:
    case win::kDirectory:
      return err::kPathNotFound;
    case win::kAccessDenied:
      // As on the POSIX side: refused while creating a new file is a
      // path/file access error, on an existing file a permission error.
      return op == FileOp::kCreate ? err::kPathFileAccess : err::kPermissionDenied;
    case win::kSharingViolation:
    case win::kLockViolation:
    case win::kUserMappedFile:
    case win::kDeletePending:
    case win::kCurrentDirectory:
    case win::kWriteProtect:
    case win::kCantAccessFile:
    case win::kStoppedOnSymlink:
    case win::kCantResolveFilename:
      // A file another program holds open (or a read-only disk, or a link
      // where none is followed): the file is there and busy, as EBUSY, EROFS
      // and ELOOP are on the POSIX side.
      return err::kPathFileAccess;
    case win::kDiskFull:
    case win::kHandleDiskFull:
    case win::kDiskQuotaExceeded:
      return err::kDiskFull;
    case win::kCrc:
    case win::kSeek:
    case win::kSectorNotFound:
    case win::kWriteFault:
    case win::kReadFault:
    case win::kGenFailure:
    case win::kIoDevice:
    case win::kNetNameDeleted:
    case win::kHandleEof:
      return err::kDeviceIO;
    case win::kTooManyOpenFiles:
      return err::kTooManyFiles;
    case win::kInvalidName:
    case win::kBadPathname:
    case win::kFilenameExcedRange:
    case win::kNoUnicodeTranslation:
      return err::kBadFileName;
    case win::kFileExists:
    case win::kAlreadyExists:
    case win::kDirNotEmpty:
      return err::kFileExists;
    case win::kInvalidDrive:
    case win::kBadUnit:
    case win::kNotReady:
      return err::kDeviceUnavailable;
    case win::kInvalidParameter:
      return err::kInvalidArgument;
    case win::kNotEnoughMemory:
    case win::kOutOfMemory:
      return err::kOutOfMemory;
    case win::kNotSameDevice:
      return err::kRenameAcrossDrives;
    default:
      return err::kOsErrorBase + static_cast<int>(error);
  }
}

void ThrowWin32(std::uint32_t error, const std::string& what, FileOp op) {
  throw RuntimeError(CodeFromWin32(error, op), what, DescribeWin32Error(error));
}

#ifndef _WIN32
std::string DescribeWin32Error(std::uint32_t error) { return "Windows error " + std::to_string(error); }
#endif

}  // namespace korrimo
