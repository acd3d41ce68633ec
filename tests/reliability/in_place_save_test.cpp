// A document saved into its file itself (written in place: the file has a
// second name, its folder takes no new file, or a new file could not keep
// its owner), through the File menu's commands, on a really full file
// system: a tmpfs of 256 KiB mounted for the test (which needs root; skipped
// with a message where mounting is not allowed).  Each time the file holds
// the whole old text or the whole new one, and the message says which.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "core/menu/menu_table.h"
#include "core/editor/document_commands.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_writing.h"
#include "core/platform/paths.h"
#include "reliability/submissions.h"
#include "support/fake_editor_window.h"
#include "support/fault_hook_guard.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

const char* const kWriteError = "Write error; try again! .... or paste it to outer space";

class InPlaceSave : public ::testing::Test {
 protected:
  void SetUp() override {
    disk = base / "disk";
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; not tested here";
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); not tested here";
    mounted = true;
    ctx.pm.AppDir = base.path();
    ctx.pm.AutoPath = base.path();
    ctx.pm.CrLf = "\r\n";
    ctx.pm.CurrentFile = "noname";
    ctx.ui = &prompter;
    doc = disk + "/letter.txt";
    second = disk + "/second name.txt";
  }
  void TearDown() override {
    if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
  }

  // Fills the disk with a file of its own, leaving `room` bytes free.
  void Fill(off_t room) {
    const std::string filler = disk + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, st.st_size - room)), 0);
    ::close(fd);
  }
  void Unfill() { ::unlink((disk + "/filler").c_str()); }

  void Open(const std::string& name) {
    RunMenuCommand(ctx, w, MenuCommand::kNew);  // so that the file is read again
    prompter.fileNames = {name};
    RunMenuCommand(ctx, w, MenuCommand::kOpen);
  }
  // Save as under the document's own name, answering Yes to "Overwrite file?".
  void SaveOver() {
    prompter.shown.clear();
    prompter.fileNames = {doc};
    prompter.answers = {msg::kAnswerYes};
    RunMenuCommand(ctx, w, MenuCommand::kSaveAs);
  }
  // What the file holds, in a word: "old", "new" or its size.
  static std::string Holds(const std::string& path, const std::string& oldText, const std::string& newText) {
    const std::string bytes = ReadBytes(path);
    if (bytes == oldText) return "old";
    if (bytes == newText) return "new";
    return std::to_string(bytes.size()) + " bytes, neither the old text nor the new";
  }
  std::vector<std::string> FilesOnDisk() {
    std::vector<std::string> out;
    for (const std::string& n : FilesIn(disk))
      if (n != "filler") out.push_back(n);
    return out;
  }

  TempDir base;
  std::string disk, doc, second;
  bool mounted = false;
  AppContext ctx;
  ScriptedPrompter prompter;
  FakeEditorWindow w{ctx};
};

// The three reasons to write in place, each on a disk without room for the
// new text and then with room.  Without root's rights over every folder and
// owner, the folder and the owner are refused through the fault hook: the
// folder's look (access) and the new file's creation, and the new file's
// change of owner (fchown, the fourth look at its facts: fstat and fcntl
// as it is made, fstat, fchown).
TEST_F(InPlaceSave, AFullDiskLeavesTheOldTextWholeAndTheMessageSaysNothingWasWritten) {
  const std::string oldText = std::string(8600 - 2, 'o') + "\r\n";
  const std::string newText = std::string(30000, 'n');
  const struct {
    const char* what;
    std::function<void()> prepare;
    std::function<fs::FaultHook()> hook;
  } cases[] = {
      {"a second name", [&] { ASSERT_EQ(::link(doc.c_str(), second.c_str()), 0); }, [] { return fs::FaultHook{}; }},
      {"a folder that takes no new file", [] {}, [&] {
         return fs::FaultHook([this](fs::SysOp op, const std::string& path) {
           if (op == fs::SysOp::kStat && path == disk) return EACCES;
           if (op == fs::SysOp::kOpen && path != doc && fs::DirName(path) == disk) return EACCES;
           return 0;
         });
       }},
      {"an owner a new file cannot keep", [&] { ASSERT_EQ(::chown(doc.c_str(), 65534, 65534), 0); }, [&] {
         auto looks = std::make_shared<int>(0);
         return fs::FaultHook([this, looks](fs::SysOp op, const std::string& path) {
           const bool copy = fs::IsSaveCopyName(fs::BaseName(path)) && fs::DirName(path) == disk;
           return op == fs::SysOp::kAttributes && copy && ++*looks == 4 ? EPERM : 0;
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& n : FilesIn(disk)) ::unlink((disk + "/" + n).c_str());
    WriteBytes(doc, oldText);
    c.prepare();
    Open(doc);
    w.SetText(newText);
    const bool linked = Exists(second);

    Fill(4096);
    test::FaultHookGuard faults(c.hook());
    SaveOver();
    faults.Clear();
    ASSERT_EQ(prompter.Messages(), (std::vector<std::string>{"Overwrite file?", kWriteError}));
    const std::string detail = prompter.LastDetail();
    EXPECT_NE(detail.find("No space left on device."), std::string::npos) << detail;
    EXPECT_NE(detail.find("Nothing was written; the text is still in the editor."), std::string::npos) << detail;
    EXPECT_EQ(Holds(doc, oldText, newText + "\r\n"), "old");
    if (linked) {
      EXPECT_EQ(Holds(second, oldText, newText + "\r\n"), "old");
    }
    EXPECT_TRUE(w.Text() == newText);
    EXPECT_EQ(ctx.pm.TextChanged, 1);

    // With room the same save goes through: every name has the new text,
    // and no copy is left.
    Unfill();
    faults.Set(c.hook());
    SaveOver();
    faults.Clear();
    EXPECT_EQ(prompter.Messages(), std::vector<std::string>{"Overwrite file?"});
    EXPECT_EQ(Holds(doc, oldText, newText + "\r\n"), "new");
    if (linked) {
      EXPECT_EQ(Holds(second, oldText, newText + "\r\n"), "new");
      EXPECT_EQ(fs::StatFile(doc).ino, fs::StatFile(second).ino);
    }
    if (c.what == std::string("an owner a new file cannot keep")) {
      struct stat st {};
      ASSERT_EQ(::stat(doc.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 65534u);
    }
    std::vector<std::string> expected = {"letter.txt"};
    if (linked) expected.insert(expected.begin(), "second name.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesOnDisk(), expected);
    EXPECT_EQ(ctx.pm.TextChanged, 0);
  }
}

// A failure after the room was set aside (the sync of the new bytes fails)
// puts the old bytes back, and the message says nothing was written; when
// putting them back fails too, it says the file may hold part of the new
// text.  A file too large to keep its old bytes in memory, and one that
// cannot be read, are refused untouched, saying why.
TEST_F(InPlaceSave, AFailureAfterTheFirstByteIsWrittenPutsTheOldTextBackOrSaysItCouldNot) {
  const std::string oldText = "old\r\n";
  WriteBytes(doc, oldText);
  ASSERT_EQ(::link(doc.c_str(), second.c_str()), 0);
  Open(doc);
  w.SetText("new text");
  const struct {
    const char* what;
    int syncsFailing;  // how many syncs of the document fail
    const char* advice;
    bool copyKept;  // the new text stays in its copy beside the file
  } cases[] = {
      {"the first sync fails", 1, "Nothing was written; the text is still in the editor.", false},
      {"every sync fails", 1000,
       "The file could not be put back as it was: it may hold part of the new text. The whole text is still in the "
       "editor; save it again, or under another name",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto left = std::make_shared<std::atomic<int>>(c.syncsFailing);
    test::FaultHookGuard faults([this, left](fs::SysOp op, const std::string& path) {
      return op == fs::SysOp::kSync && path == doc && (*left)-- > 0 ? EIO : 0;
    });
    SaveOver();
    faults.Clear();
    ASSERT_EQ(prompter.Messages(), (std::vector<std::string>{"Overwrite file?", kWriteError}));
    EXPECT_NE(prompter.LastDetail().find(c.advice), std::string::npos) << prompter.LastDetail();
    EXPECT_EQ(ReadBytes(doc), oldText);  // put back (its sync failing does not change the bytes)
    EXPECT_EQ(ReadBytes(second), oldText);
    const std::vector<fs::SaveCopy> copies = fs::SaveCopiesIn(disk);
    EXPECT_EQ(copies.size(), c.copyKept ? 1u : 0u);
    for (const fs::SaveCopy& copy : copies) {
      EXPECT_EQ(ReadBytes(copy.path), "new text\r\n");
      ::unlink(copy.path.c_str());
    }
    EXPECT_EQ(FilesOnDisk(), (std::vector<std::string>{"letter.txt", "second name.txt"}));
  }

  // 16 MiB is the most a file written in place may hold.
  const struct {
    const char* what;
    off_t size;
    bool refused;
  } sizes[] = {{"16 MiB", off_t{16} << 20, false}, {"one byte more", (off_t{16} << 20) + 1, true}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.what);
    ASSERT_EQ(::truncate(doc.c_str(), s.size), 0);  // sparse: no room taken on the small disk
    w.SetText("new text");
    ctx.pm.Origin = {};
    SaveOver();
    if (s.refused) {
      ASSERT_EQ(prompter.Messages(), (std::vector<std::string>{"Overwrite file?", kWriteError}));
      EXPECT_NE(prompter.LastDetail().find("The file is saved into itself, as it has further names (hard links) "
                                               "that must go on naming it, and at 16777217 bytes it is larger than "
                                               "the 16777216 whose old text a save keeps to put it back; it was not "
                                               "changed."),
                std::string::npos)
          << prompter.LastDetail();
      EXPECT_EQ(fs::StatFile(doc).size, s.size);
    } else {
      EXPECT_EQ(prompter.Messages(), std::vector<std::string>{"Overwrite file?"});
      EXPECT_EQ(ReadBytes(second), "new text\r\n");
    }
  }
}

}  // namespace
}  // namespace korrimo::test
