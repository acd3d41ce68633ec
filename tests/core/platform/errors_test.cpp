// The system's errors as the classic error codes the messages show.
#include "core/platform/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace korrimo {
namespace {

TEST(Errors, OperatingSystemErrorsMapToClassicCodes) {
  EXPECT_EQ(CodeFromErrno(ENOENT), 53);
  EXPECT_EQ(CodeFromErrno(ENOTDIR), 76);
  EXPECT_EQ(CodeFromErrno(EACCES), 70);
  EXPECT_EQ(CodeFromErrno(EACCES, FileOp::kCreate), 75);
  EXPECT_EQ(CodeFromErrno(EROFS), 75);
  EXPECT_EQ(CodeFromErrno(ENOSPC), 61);
  EXPECT_EQ(CodeFromErrno(EIO), 57);
  EXPECT_EQ(CodeFromErrno(EMFILE), 67);
  EXPECT_EQ(CodeFromErrno(ENAMETOOLONG), 52);
  EXPECT_EQ(CodeFromErrno(EEXIST), 58);
  EXPECT_EQ(CodeFromErrno(ENODEV), 68);
  EXPECT_EQ(CodeFromErrno(EXDEV), 74);   // rename with different drive
  EXPECT_EQ(CodeFromErrno(ENOMEM), 7);   // out of memory
  EXPECT_EQ(CodeFromErrno(ELOOP), 75);   // a link where none is followed
  EXPECT_EQ(CodeFromErrno(ENOMSG), err::kOsErrorBase + ENOMSG);
}

}  // namespace
}  // namespace korrimo
