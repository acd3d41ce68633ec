#include "core/editor/document.h"
#include "core/platform/codec.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_writing.h"
#include "support/fault_hook_guard.h"
#include "support/test_support.h"

namespace korrimo::editor {
namespace {

using test::AllBytesInLines;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// What a save of the text gave: "saved", or "code N" with its error code.
std::string SaveOutcome(const std::string& name, const std::string& text) {
  try {
    WriteDocumentFile(name, text);
  } catch (const RuntimeError& e) {
    return "code " + std::to_string(e.code());
  }
  return "saved";
}

struct ParseCase {
  const char* name;
  std::string bytes;
  std::string text;
  LineEnd lineEnd;
};

TEST(ParseDocumentTest, EndsEveryLineWithCrLfAndRemembersTheFilesLineEnd) {
  const ParseCase cases[] = {
      {"empty", "", "", LineEnd::kCrLf},
      {"crlf", "a\r\nb\r\n", "a\r\nb\r\n", LineEnd::kCrLf},
      {"crlf, last line open", "a\r\nb", "a\r\nb\r\n", LineEnd::kCrLf},
      {"lf", "a\nb\n", "a\r\nb\r\n", LineEnd::kLf},
      {"lf, last line open", "a\n\nb", "a\r\n\r\nb\r\n", LineEnd::kLf},
      {"one line without end", "abc", "abc\r\n", LineEnd::kCrLf},
      {"lone cr ends a line", "a\rb", "a\r\nb\r\n", LineEnd::kCrLf},
      {"mixed keeps crlf", "a\nb\r\nc\n", "a\r\nb\r\nc\r\n", LineEnd::kCrLf},
      {"empty lines only", "\n\n", "\r\n\r\n", LineEnd::kLf},
  };
  for (const ParseCase& c : cases) {
    LoadedDocument doc = ParseDocument(c.bytes);
    EXPECT_EQ(doc.text, c.text) << c.name;
    EXPECT_EQ(doc.lineEnd, c.lineEnd) << c.name;
    EXPECT_EQ(doc.characters, korrimo::DisplayLength(doc.text)) << c.name;
  }
}

TEST(ParseDocumentTest, CountsAMultibyteCharacterAsOneAndEachLineEndAsTwo) {
  EXPECT_EQ(ParseDocument("\xC3\xA9\xE2\x82\xAC\n").characters, 4u);  // é € and the line end
  EXPECT_EQ(ParseDocument("\xFF\xFE").characters, 4u);                // two stray bytes, one each
  EXPECT_EQ(ParseDocument("\xF0\x9F\x98\x80").characters, 4u);        // above U+FFFF: two, as the text area holds it
}

struct WriteCase {
  const char* name;
  std::string text;
  LineEnd lineEnd;
  std::string bytes;
};

TEST(DocumentFileBytesTest, WritesTheStyleAndEndsTheLastLineOnce) {
  const WriteCase cases[] = {
      {"empty text, empty file", "", LineEnd::kCrLf, ""},
      {"ends with line end", "a\r\nb\r\n", LineEnd::kCrLf, "a\r\nb\r\n"},
      {"last line gains one", "a\r\nb", LineEnd::kCrLf, "a\r\nb\r\n"},
      {"lf style", "a\r\nb\r\n", LineEnd::kLf, "a\nb\n"},
      {"lf style, last line gains one", "a\r\nb", LineEnd::kLf, "a\nb\n"},
      {"a lone cr stays a byte", "a\rb\r\n", LineEnd::kLf, "a\rb\n"},
      {"trailing lone cr is no line end", "a\r", LineEnd::kCrLf, "a\r\r\n"},
      {"empty last line kept", "a\r\n\r\n", LineEnd::kLf, "a\n\n"},
  };
  for (const WriteCase& c : cases) EXPECT_EQ(DocumentFileBytes(c.text, c.lineEnd), c.bytes) << c.name;
}

TEST(DocumentFileBytesTest, ReadThenWrittenGivesTheSameBytes) {
  const std::string files[] = {AllBytesInLines("\r\n"), AllBytesInLines("\n"), "one\r\n\r\ntwo\r\n", "one\n\ntwo\n",
                               ""};
  for (const std::string& bytes : files) {
    LoadedDocument doc = ParseDocument(bytes);
    EXPECT_EQ(DocumentFileBytes(doc.text, doc.lineEnd), bytes);
  }
}

TEST(DocumentFileBytesTest, AFileWithoutLastLineEndGainsItOnceOnly) {
  LoadedDocument first = ParseDocument("a\nb");
  std::string once = DocumentFileBytes(first.text, first.lineEnd);
  EXPECT_EQ(once, "a\nb\n");
  LoadedDocument second = ParseDocument(once);
  EXPECT_EQ(DocumentFileBytes(second.text, second.lineEnd), once);
}

TEST(ReadDocumentTest, TakesExactlyTheLimit) {
  TempDir dir;
  // 32766 characters and one line end: exactly the limit.
  WriteBytes(dir / "max.txt", std::string(32766, 'x') + "\n");
  // The same in two-byte characters: the limit counts characters, not bytes.
  std::string wide;
  for (int i = 0; i < 32766; ++i) wide += "\xC3\xA9";
  WriteBytes(dir / "wide.txt", wide);
  // One character more: 32767 and the line end of two.
  WriteBytes(dir / "over.txt", std::string(32767, 'x') + "\r\n");
  // 16384 empty lines are 32768 characters; one more line is over.
  WriteBytes(dir / "lines.txt", std::string(16384, '\n'));
  WriteBytes(dir / "lines_over.txt", std::string(16385, '\n'));

  LoadedDocument doc;
  ASSERT_TRUE(ReadDocument(dir / "max.txt", doc));
  EXPECT_EQ(doc.characters, 32768u);
  EXPECT_EQ(doc.lineEnd, LineEnd::kLf);
  ASSERT_TRUE(ReadDocument(dir / "wide.txt", doc));
  EXPECT_EQ(doc.characters, 32768u);
  ASSERT_TRUE(ReadDocument(dir / "lines.txt", doc));
  EXPECT_EQ(doc.characters, 32768u);

  LoadedDocument untouched;
  untouched.text = "earlier";
  EXPECT_FALSE(ReadDocument(dir / "over.txt", untouched));
  EXPECT_FALSE(ReadDocument(dir / "lines_over.txt", untouched));
  EXPECT_EQ(untouched.text, "earlier");
}

TEST(ReadDocumentTest, RefusesAFileTooLargeWithoutReadingIt) {
  TempDir dir;
  WriteBytes(dir / "big.txt", std::string(3 * kMaxDocumentChars + 1, 'x'));
  test::FaultHookGuard faults([](fs::SysOp op, const std::string&) { return op == fs::SysOp::kRead ? EIO : 0; });
  LoadedDocument doc;
  bool loaded = true;
  EXPECT_NO_THROW(loaded = ReadDocument(dir / "big.txt", doc));
  faults.Clear();
  EXPECT_FALSE(loaded);
}

TEST(ReadDocumentTest, FailuresCarryTheirCode) {
  TempDir dir;
  LoadedDocument doc;
  try {
    ReadDocument(dir / "missing.txt", doc);
    FAIL() << "no failure";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), err::kFileNotFound);
  }
  EXPECT_THROW(ReadDocument("", doc), RuntimeError);
  EXPECT_THROW(ReadDocument(dir.path(), doc), RuntimeError);
}

TEST(WriteDocumentFileTest, ReplacesTheFileKeepingItsPermissions) {
  TempDir dir;
  const std::string name = dir / "doc.txt";
  WriteBytes(name, "old text that is longer\r\n");
#ifndef _WIN32
  ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
#endif
  WriteDocumentFile(name, "new\r\n");
  EXPECT_EQ(ReadBytes(name), "new\r\n");
#ifndef _WIN32
  // (Windows has no such modes; its one bit, read-only, refuses the save.)
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
  // Nothing but the document is left in the directory.
  EXPECT_EQ(fs::ListRegularFiles(dir.path()).size(), 1u);

  WriteDocumentFile(dir / "fresh.txt", "");
  EXPECT_EQ(ReadBytes(dir / "fresh.txt"), "");
}

TEST(WriteDocumentFileTest, RefusesAFileThatMayNotBeWritten) {
  TempDir dir;
  const std::string name = dir / "locked.txt";
  WriteBytes(name, "locked\r\n");
  test::SetReadOnly(name);
  // Root may write every file: the save is tried as an ordinary user.
#ifndef _WIN32
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  }
#endif
  EXPECT_EQ(test::AsOrdinaryUser([&] { return SaveOutcome(name, "new\r\n"); }), "code 70");
  EXPECT_EQ(ReadBytes(name), "locked\r\n");
}

TEST(WriteDocumentFileTest, WritesThroughASymbolicLink) {
  KORRIMO_POSIX_ONLY("a symbolic link needs an administrator's privilege on Windows");
  TempDir dir;
  WriteBytes(dir / "real.txt", "old\r\n");
  std::filesystem::create_symlink(dir / "real.txt", dir / "link.txt");
  WriteDocumentFile(dir / "link.txt", "new\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
  EXPECT_EQ(ReadBytes(dir / "real.txt"), "new\r\n");
}

TEST(WriteDocumentFileTest, AFailedWriteLeavesTheEarlierFileWhole) {
  for (fs::SysOp failing : {fs::SysOp::kWrite, fs::SysOp::kSync, fs::SysOp::kRename}) {
    TempDir dir;
    const std::string name = dir / "doc.txt";
    WriteBytes(name, "earlier\r\n");
    test::FaultHookGuard faults([failing](fs::SysOp op, const std::string&) { return op == failing ? ENOSPC : 0; });
    int code = 0;
    try {
      WriteDocumentFile(name, "later\r\n");
    } catch (const RuntimeError& e) {
      code = e.code();
    }
    faults.Clear();
    EXPECT_EQ(code, err::kDiskFull) << static_cast<int>(failing);
    EXPECT_EQ(ReadBytes(name), "earlier\r\n");
    EXPECT_EQ(fs::ListRegularFiles(dir.path()).size(), 1u) << "temporary file left behind";
  }
  EXPECT_THROW(WriteDocumentFile("", "x"), RuntimeError);
}

TEST(WriteDocumentFileTest, ALinkPlantedAtATemporaryNameIsNeverWrittenThrough) {
  KORRIMO_POSIX_ONLY("a symbolic link needs an administrator's privilege on Windows");
  // Links at the names a save's temporary file could be thought to take.
  TempDir dir;
  const std::string name = dir / "a.txt";
  WriteBytes(name, "old\r\n");
  WriteBytes(dir / "victim", "someone's file\r\n");
  for (const char* planted : {".a.txt.korrimo-save", ".a.txt.tmp", "a.txt~"})
    std::filesystem::create_symlink(dir / "victim", dir / planted);
  WriteDocumentFile(name, "new\r\n");
  EXPECT_EQ(ReadBytes(dir / "victim"), "someone's file\r\n");
  EXPECT_FALSE(std::filesystem::is_symlink(name));
  EXPECT_EQ(ReadBytes(name), "new\r\n");
  std::vector<std::string> files = fs::ListRegularFiles(dir.path());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "victim"}));
}

TEST(WriteDocumentFileTest, TheTemporaryFileIsCreatedExclusively) {
  // Whatever stands at a temporary name is left alone and the save fails.
  KORRIMO_POSIX_ONLY("a symbolic link needs an administrator's privilege on Windows");
  TempDir dir;
  WriteBytes(dir / "victim", "someone's file\r\n");
  std::filesystem::create_symlink(dir / "victim", dir / "temp");
  try {
    fs::ReplaceFile(dir / "a.txt", "new\r\n", dir / "temp");
    ADD_FAILURE() << "wrote through the link";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), err::kFileExists);
  }
  EXPECT_EQ(ReadBytes(dir / "victim"), "someone's file\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "temp"));
  EXPECT_FALSE(test::Exists(dir / "a.txt"));
}

TEST(WriteDocumentFileTest, ASaveKeepsEveryHardLink) {
  // Both systems have hard links: every name of the file sees the new text.
  TempDir dir;
  const std::string name = dir / "a.txt";
  WriteBytes(name, "old text\r\n");
  std::filesystem::create_hard_link(name, dir / "b.txt");
  WriteDocumentFile(name, "new\r\n");
  EXPECT_EQ(ReadBytes(name), "new\r\n");
  EXPECT_EQ(ReadBytes(dir / "b.txt"), "new\r\n");
  // Still one file under both names.
  EXPECT_EQ(fs::StatFile(name), fs::StatFile(dir / "b.txt"));
  EXPECT_EQ(fs::ListRegularFiles(dir.path()).size(), 2u) << "temporary file left behind";
}

TEST(WriteDocumentFileTest, ASaveKeepsOwnerGroupModeAndEveryHardLink) {
  KORRIMO_POSIX_ONLY("owners, groups and modes of files");
#ifndef _WIN32
  TempDir dir;
  const std::string name = dir / "a.txt";
  WriteBytes(name, "old text\r\n");
  ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  // Another user's file, saved by root.
  if (root) {
    ASSERT_EQ(::chown(name.c_str(), 4321, 4322), 0);
  }
  ASSERT_EQ(::link(name.c_str(), (dir / "b.txt").c_str()), 0);
  struct stat before {};
  ASSERT_EQ(::stat(name.c_str(), &before), 0);
  WriteDocumentFile(name, "new\r\n");
  struct stat after {};
  ASSERT_EQ(::stat(name.c_str(), &after), 0);
  EXPECT_EQ(ReadBytes(name), "new\r\n");
  EXPECT_EQ(ReadBytes(dir / "b.txt"), "new\r\n");  // the other name sees the text too
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);

  // With one name only, the save goes through a new file, which takes the
  // owner, the group and the mode of the old one.
  ASSERT_EQ(::unlink((dir / "b.txt").c_str()), 0);
  WriteDocumentFile(name, "newer\r\n");
  ASSERT_EQ(::stat(name.c_str(), &after), 0);
  EXPECT_EQ(ReadBytes(name), "newer\r\n");
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  if (!root) std::printf("owner kept only as the file's own user; another user's file needs root to test\n");
#endif
}

TEST(WriteDocumentFileTest, AWritableFileInAFolderThatCannotBeWrittenIsWrittenInPlace) {
  KORRIMO_POSIX_ONLY("a folder's write permission as a mode");
#ifndef _WIN32
  TempDir dir;
  const std::string folder = dir / "locked";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string name = folder + "/a.txt";
  WriteBytes(name, "old text\r\n");
  ASSERT_EQ(::chmod(name.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  // Root may write every folder: the save is made as an ordinary user.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  }
  const std::string outcome = test::AsOrdinaryUser([&] { return SaveOutcome(name, "new\r\n"); });
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(outcome, "saved");
  EXPECT_EQ(ReadBytes(name), "new\r\n");
#endif
}

TEST(ReadDocumentTest, ADeviceIsRefusedAsAFileError) {
  // A device reports no size and never ends: it must fail as a file error
  // (shown as the open-file error), not read until memory runs out.
  LoadedDocument doc;
#ifdef _WIN32
  EXPECT_THROW(ReadDocument("NUL", doc), RuntimeError);
#else
  EXPECT_THROW(ReadDocument("/dev/zero", doc), RuntimeError);
#endif
}

// Waits until the system's clock for file times has moved past t (a
// probe file's change time is later): the change time is coarse, and a
// change made in the same tick as the save would carry the same time.
void WaitForChangeTimeAfter(const std::string& probe, std::int64_t t) {
  for (int i = 0; i < 100000; ++i) {
    WriteBytes(probe, std::to_string(i));
    if (fs::ChangeTime(probe) > t) return;
  }
  FAIL() << "the change time of " << probe << " never moved past " << t;
}

// A document's own file counts as changed once anything replaced, rewrote
// or removed it since it was read or written, whatever times it was given;
// another name never does.
TEST(ChangedOnDiskTest, TellsTheDocumentsOwnFileFromWhatReplacedIt) {
  TempDir dir;
  const std::string name = dir / "a.txt";
  test::WriteBytes(name, "one\r\n");
  LoadedDocument doc;
  ASSERT_TRUE(ReadDocument(name, doc));
  const DocumentOrigin origin{name, doc.stamp, doc.changed_ns};
  EXPECT_FALSE(ChangedOnDisk(name, origin));
  EXPECT_FALSE(ChangedOnDisk(dir / "other.txt", origin));  // not its file: asked about as such
  EXPECT_FALSE(ChangedOnDisk(name, DocumentOrigin{}));     // a text of no file

  // What the program wrote itself is the document's file again.
  const DocumentOrigin written = WriteDocumentFile(name, "two\r\n");
  EXPECT_TRUE(ChangedOnDisk(name, origin));
  EXPECT_FALSE(ChangedOnDisk(name, written));

  const std::string other = dir / "other.txt";
  const struct {
    const char* what;
    std::function<void(const fs::FileStamp&)> change;
  } changes[] = {
      {"appended to", [&](const fs::FileStamp&) { test::WriteBytes(name, "two\r\nmore\r\n"); }},
      {"the same size, another time", [&](const fs::FileStamp&) {
         test::WriteBytes(name, "tw0\r\n");
         test::SetModifiedTime(name, 1000000000);
       }},
      // Size, modification time, device and inode all as they were: only
      // the change time tells.
      {"the same size in the same file, its time set back", [&](const fs::FileStamp& was) {
         test::WriteBytes(name, "tw0\r\n");
         test::SetModifiedTimeNs(name, was.mtime_ns);
         ASSERT_EQ(fs::StatFile(name), was);
       }},
#ifndef _WIN32  // std::rename replaces no file on Windows
      {"replaced by a file of the same size and time", [&](const fs::FileStamp& was) {
         test::WriteBytes(other, "two\r\n");
         test::SetModifiedTimeNs(other, was.mtime_ns);
         ASSERT_EQ(std::rename(other.c_str(), name.c_str()), 0);
       }},
#endif
      {"removed", [&](const fs::FileStamp&) { std::filesystem::remove(name); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    const DocumentOrigin now = WriteDocumentFile(name, "two\r\n");
    WaitForChangeTimeAfter(dir / "probe", now.changed_ns);
    c.change(now.stamp);
    EXPECT_TRUE(ChangedOnDisk(name, now));
  }
}

}  // namespace
}  // namespace korrimo::editor
