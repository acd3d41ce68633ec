// File names as UTF-16 for the Windows interfaces, and back, byte for byte.
#include "core/platform/wide_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/platform/errors.h"

namespace korrimo {
namespace {

TEST(WideText, NamesGoToUtf16AndBackUnchanged) {
  const std::string names[] = {"", "formpost", "caf\xC3\xA9", "\xE2\x82\xAC 100", "\xF0\x9F\x98\x80.txt",
                               "\xED\xA0\x80lone"};  // a lone surrogate, which Windows names can hold
  for (const std::string& n : names) EXPECT_EQ(Utf8FromWide(WideFromUtf8(n)), n) << n;
  EXPECT_EQ(WideFromUtf8("\xF0\x9F\x98\x80"), (std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}));
  EXPECT_EQ(Utf8FromWide(std::wstring{wchar_t(0xDE00), L'a'}), "\xED\xB8\x80" "a");
  // Bytes that are no UTF-8 have no UTF-16 name.
  for (const char* bad : {"\xFF", "a\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xF4\x90\x80\x80"}) {
    try {
      WideFromUtf8(bad);
      ADD_FAILURE() << "accepted " << testing::PrintToString(std::string(bad));
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), err::kBadFileName);
    }
  }
}

}  // namespace
}  // namespace korrimo
