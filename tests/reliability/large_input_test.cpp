// A formpost file of 100 MiB is converted whole, in a child process whose
// peak memory stays a small multiple of the file, and the digest is then
// refused as too long to show.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <string>

#include "reliability/child_process.h"
#include "reliability/submissions.h"
#include "support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define KORRIMO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORRIMO_ASAN 1
#endif
#endif

namespace korrimo::test {
namespace {

constexpr const char* kDigest = "1_7_97.txt";

TEST(LargeInput, A100MiBFormpostFileIsConvertedWholeInLittleMemory) {
  // One form field per unit; the decoded unit is a little shorter.
  const std::string unit = "msg=Hello+world%21+caf%C3%A9+%26+more&";
  const std::string decodedUnit = "msg: Hello world! caf\xC3\xA9 & more\r\n";
  const std::size_t units = (std::size_t{100} << 20) / unit.size();
  TempDir dir, app;
  {
    std::string block;
    for (int i = 0; i < 4096; ++i) block += unit;
#ifndef O_BINARY
#define O_BINARY 0  // bytes, untranslated, on Windows
#endif
    const int fd = ::open((dir / "formpost").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0644);
    ASSERT_GE(fd, 0);
    for (std::size_t done = 0; done < units; done += 4096) {
      const std::size_t n = std::min<std::size_t>(4096, units - done) * unit.size();
#ifdef _WIN32
      ASSERT_EQ(::write(fd, block.data(), static_cast<unsigned>(n)), static_cast<int>(n));
#else
      ASSERT_EQ(::write(fd, block.data(), n), static_cast<ssize_t>(n));
#endif
    }
    ::close(fd);
  }
  const std::size_t fileSize = units * unit.size();

  const ChildResult r = RunConvertChild(dir.path(), app.path(), app / "child.out");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output,
            "message More messages than editor can handle!\\r\\nTo view or print, you may open the "
            "output-file:\\r\\n\\r\\n1_7_97.txt\\r\\n\\r\\nwith WinWord, Write, Wordpad or the wordprocessor of your "
            "choice.\n"
            "outcome 1\nshown 0\n");
  EXPECT_FALSE(Exists(dir / "formpost"));

  // The record holds every decoded field, byte for byte.
  const std::string digest = ReadBytes(dir / kDigest);
  const std::string head = "read-[]  replied-[]  archieved-[]  \r\n\r\n";
  const std::string tail = "\r\n\r\n___________________#1^" + std::string(40, '_') + "\r\n\r\n\r\n" +
                           std::string(44, ' ') + "korrimo post converter\r\n";
  const std::size_t body = digest.find(head);
  ASSERT_NE(body, std::string::npos);
  ASSERT_EQ(digest.size(), body + head.size() + units * decodedUnit.size() + tail.size());
  std::size_t p = body + head.size();
  for (std::size_t i = 0; i < units; ++i, p += decodedUnit.size())
    if (digest.compare(p, decodedUnit.size(), decodedUnit) != 0) FAIL() << "unit " << i << " differs";
  EXPECT_EQ(digest.substr(p), tail);

#ifdef KORRIMO_ASAN
  std::printf("peak memory %ld KiB for a file of %zu KiB (not checked under AddressSanitizer)\n", r.maxRssKiB,
              fileSize >> 10);
#else
  // The file and its decoded text are in memory once each at the most (no
  // copy of the record on its way to the disk), plus the program itself.
  const long limit = static_cast<long>((2 * fileSize) >> 10) + 16 * 1024;
  EXPECT_LE(r.maxRssKiB, limit) << "file " << (fileSize >> 10) << " KiB";
  RecordProperty("peak_kib", static_cast<int>(r.maxRssKiB));
#endif
}

TEST(LargeInput, AFormpostTooLargeForTheMemoryAllowedEndsTheRunWith7AndKeepsEveryFile) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX systems only: the child's address space is limited with setrlimit";
#elif defined(KORRIMO_ASAN)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows; not tested under it";
#else
  // A sparse file of 1 GiB, converted first (its name sorts last), in a
  // process that may take 256 MiB of address space.
  TempDir dir, app;
  const auto subs = MakeSubmissions(3, 12);
  WriteSubmissions(dir.path(), subs);
  {
    const int fd = ::open((dir / "formz").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "a=1&", 4), 4);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
  }
  ::setenv("KORRIMO_CHILD_MEMORY_MIB", "256", 1);
  const ChildResult r = RunConvertChild(dir.path(), app.path(), app / "child.out");
  ::unsetenv("KORRIMO_CHILD_MEMORY_MIB");
  // The program goes on after the message.
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "message auto!fuct: 7\noutcome 3\nshown 0\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "formz").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{1} << 30);
  for (const Submission& s : subs) EXPECT_EQ(ReadBytes(dir / s.name), s.bytes) << s.name;
  EXPECT_EQ(FilesIn(dir.path()).size(), subs.size() + 1);
#endif
}

}  // namespace
}  // namespace korrimo::test
