// The Windows side's error table: Win32 error codes (GetLastError) to the
// same classic run-time codes that the POSIX side gives for errno values.
// Plain numbers, no Windows headers, so that the table is built and tested on
// every system.
#pragma once

#include <cstdint>
#include <string>

#include "core/platform/errors.h"

namespace korrimo {

int CodeFromWin32(std::uint32_t error, FileOp op = FileOp::kOther);

// What a Win32 error code says, in the system's words (Windows only; elsewhere
// "Windows error N").
std::string DescribeWin32Error(std::uint32_t error);

[[noreturn]] void ThrowWin32(std::uint32_t error, const std::string& what, FileOp op = FileOp::kOther);

}  // namespace korrimo
