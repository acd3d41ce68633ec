// Win32 errors as the same classic error codes, by their numbers in winerror.h.
#include "core/platform/win32_errors.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/platform/errors.h"

namespace korrimo {
namespace {

TEST(Errors, Win32ErrorsMapToTheSameClassicCodes) {
  // Every code of the table, by its number in winerror.h.
  struct Case {
    std::uint32_t win32;
    FileOp op;
    int code;
  } cases[] = {
      {2, FileOp::kOpenRead, 53},   // ERROR_FILE_NOT_FOUND
      {3, FileOp::kOpenRead, 76},   // ERROR_PATH_NOT_FOUND
      {53, FileOp::kOther, 76},     // ERROR_BAD_NETPATH
      {67, FileOp::kOther, 76},     // ERROR_BAD_NET_NAME
      {267, FileOp::kOther, 76},    // ERROR_DIRECTORY: a file where a folder belongs
      {5, FileOp::kOther, 70},      // ERROR_ACCESS_DENIED
      {5, FileOp::kOpenRead, 70},
      {5, FileOp::kCreate, 75},     // ... while creating a new file
      {32, FileOp::kOther, 75},     // ERROR_SHARING_VIOLATION: another program has it open
      {33, FileOp::kOther, 75},     // ERROR_LOCK_VIOLATION
      {1224, FileOp::kOther, 75},   // ERROR_USER_MAPPED_FILE
      {303, FileOp::kOther, 75},    // ERROR_DELETE_PENDING: deleted, still open elsewhere
      {16, FileOp::kOther, 75},     // ERROR_CURRENT_DIRECTORY
      {19, FileOp::kOther, 75},     // ERROR_WRITE_PROTECT, as a read-only file system
      {1920, FileOp::kOther, 75},   // ERROR_CANT_ACCESS_FILE
      {681, FileOp::kOther, 75},    // ERROR_STOPPED_ON_SYMLINK: a link where none is followed
      {1921, FileOp::kOther, 75},   // ERROR_CANT_RESOLVE_FILENAME: a link that leads round in circles
      {112, FileOp::kOther, 61},    // ERROR_DISK_FULL
      {39, FileOp::kOther, 61},     // ERROR_HANDLE_DISK_FULL
      {1295, FileOp::kOther, 61},   // ERROR_DISK_QUOTA_EXCEEDED
      {23, FileOp::kOther, 57},     // ERROR_CRC
      {25, FileOp::kOther, 57},     // ERROR_SEEK
      {27, FileOp::kOther, 57},     // ERROR_SECTOR_NOT_FOUND
      {29, FileOp::kOther, 57},     // ERROR_WRITE_FAULT
      {30, FileOp::kOther, 57},     // ERROR_READ_FAULT
      {31, FileOp::kOther, 57},     // ERROR_GEN_FAILURE: device not working
      {1117, FileOp::kOther, 57},   // ERROR_IO_DEVICE
      {64, FileOp::kOther, 57},     // ERROR_NETNAME_DELETED
      {38, FileOp::kOther, 57},     // ERROR_HANDLE_EOF
      {4, FileOp::kOther, 67},      // ERROR_TOO_MANY_OPEN_FILES
      {123, FileOp::kOther, 52},    // ERROR_INVALID_NAME
      {161, FileOp::kOther, 52},    // ERROR_BAD_PATHNAME
      {206, FileOp::kOther, 52},    // ERROR_FILENAME_EXCED_RANGE: name too long
      {1113, FileOp::kOther, 52},   // ERROR_NO_UNICODE_TRANSLATION
      {80, FileOp::kOther, 58},     // ERROR_FILE_EXISTS
      {183, FileOp::kOther, 58},    // ERROR_ALREADY_EXISTS
      {145, FileOp::kOther, 58},    // ERROR_DIR_NOT_EMPTY
      {15, FileOp::kOther, 68},     // ERROR_INVALID_DRIVE
      {20, FileOp::kOther, 68},     // ERROR_BAD_UNIT
      {21, FileOp::kOther, 68},     // ERROR_NOT_READY
      {87, FileOp::kOther, 5},      // ERROR_INVALID_PARAMETER
      {8, FileOp::kOther, 7},       // ERROR_NOT_ENOUGH_MEMORY
      {14, FileOp::kOther, 7},      // ERROR_OUTOFMEMORY
      {17, FileOp::kOther, 74},     // ERROR_NOT_SAME_DEVICE: a move to another drive
      {1392, FileOp::kOther, 2392}, // ERROR_FILE_CORRUPT: no classic counterpart, 1000 + its number
  };
  for (const auto& c : cases) EXPECT_EQ(CodeFromWin32(c.win32, c.op), c.code) << c.win32;
}

}  // namespace
}  // namespace korrimo
