// Every step of a document save fails in turn, through the real window's
// commands: one message, the file on disk is the old or the new one whole,
// and the unsaved text is still in the editor.  Then a save into a really
// full file system.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "core/platform/directories.h"
#include "core/platform/fault_hook.h"
#include "core/platform/paths.h"
#include "gui/app/editor_fixture.h"
#include "support/disk_errors.h"
#include "support/fault_hook_guard.h"

namespace korrimo::test {
namespace {

const char* const kWriteError = "Write error; try again! .... or paste it to outer space";
struct SaveStep {
  const char* step;
  fs::SysOp op;
  const char* target;  // a bare name, "<dir>" for the document's directory, "<temp>" for the temporary file
  bool replaced;       // the new file is in place all the same
  bool creating = false;
  int harmlessErrno = 0;
};

const SaveStep kSaveSteps[] = {
    {"look the file up", fs::SysOp::kStat, "a.txt", false},
    {"create the temporary file", fs::SysOp::kOpen, "<temp>", false, true},
    {"write it", fs::SysOp::kWrite, "<temp>", false},
    {"sync it", fs::SysOp::kSync, "<temp>", false},
    {"close it", fs::SysOp::kClose, "<temp>", false},
    {"rename it over the document", fs::SysOp::kRename, "a.txt", false},
    {"open the directory to sync it", fs::SysOp::kOpen, "<dir>", true},
    {"sync the directory", fs::SysOp::kSync, "<dir>", true, false, EROFS},
};

class DocumentSaveFaults : public EditorTest {
 protected:
  void TearDown() override {
    faults_.Clear();
    EditorTest::TearDown();
  }
  void FailEvery(fs::SysOp op, const std::string& target, int errnum) {
    faults_.Set([=](fs::SysOp o, const std::string& path) {
      const std::string base = fs::BaseName(path);
      // The temporary file's name is drawn at random: ".a.txt.<random>.korrimo-save".
      const bool temp = base.rfind(".a.txt.", 0) == 0 && base.size() > 20 &&
                        base.compare(base.size() - 13, 13, ".korrimo-save") == 0;
      return o == op && (path == target || base == target || (target == "<temp>" && temp)) ? errnum : 0;
    });
  }
  std::vector<std::string> FilesHere() {
    std::vector<std::string> out;
    for (const auto& name : fs::ListRegularFiles(appDir.path()))
      if (name != "korrimo.ini") out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
  }
  FaultHookGuard faults_;
};

TEST_F(DocumentSaveFaults, EachStepOfASaveFailingKeepsTheTextAndAWholeFile) {
  const std::string before = "old text\r\n";
  const std::string after = "old text\r\nnew line\r\n";
  // Save as (SaveTextAs reports the failure in a sentence of its own) and New
  // with unsaved changes (ConfirmSave's failure reaches New's trap).
  for (bool saveAs : {true, false}) {
    for (const SaveStep& c : kSaveSteps) {
      for (int errnum : kDiskErrors) {
        SCOPED_TRACE(std::string(saveAs ? "save as: " : "new: ") + c.step + " fails with " + std::strerror(errnum));
        WriteBytes(Path("a.txt"), before);
        StartWindow();
        OpenFile(Path("a.txt"));
        Type(QStringLiteral("new line"));
        prompter.shown.clear();
        prompter.answers = {msg::kAnswerYes};  // "Overwrite file?"
        FailEvery(c.op, c.target == std::string("<dir>") ? appDir.path() : c.target, errnum);
        if (saveAs) {
          prompter.fileNames = {Path("a.txt")};
          File(MenuCommand::kSaveAs);
        } else {
          File(MenuCommand::kNew);
        }
        faults_.Clear();

        const bool harmless = errnum == c.harmlessErrno;
        std::vector<std::string> messages;
        if (c.op != fs::SysOp::kStat) messages.push_back("Overwrite file?");
        if (!harmless)
          messages.push_back(saveAs ? kWriteError : "File@err:" + std::to_string(ExpectedCode(errnum, c.creating)));
        EXPECT_EQ(prompter.Messages(), messages);
        if (saveAs && !harmless) {
          EXPECT_EQ(prompter.Last().style, msg::kExclamation);
        }
        EXPECT_EQ(ReadBytes(Path("a.txt")), c.replaced || harmless ? after : before);
        EXPECT_EQ(FilesHere(), std::vector<std::string>{"a.txt"});  // no temporary file left
        if (harmless) {
          EXPECT_EQ(pm().TextChanged, 0);
        } else {
          // The text the user typed is still there, still unsaved.
          EXPECT_EQ(Text(), "old text\r\nnew line");
          EXPECT_EQ(pm().TextChanged, 1);
          EXPECT_EQ(pm().CurrentFile, Path("a.txt"));
          EXPECT_EQ(Caption(), "korrimo editor: " + Path("a.txt"));
        }
      }
    }
  }
}

TEST_F(DocumentSaveFaults, ASaveIntoAReallyFullDiskKeepsTheOldFileAndTheText) {
  TempDir base;
  const std::string disk = base / "disk";
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; not tested here";
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); not tested here";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  const std::string doc = disk + "/letter.txt";
  WriteBytes(doc, "Dear Ann,\r\n");
  OpenFile(doc);
  win->txtEdit()->SetText("Dear Ann,\r\n" + std::string(5000, 'x'));
  // Fill the disk.
  {
    const int fd = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  prompter.shown.clear();
  prompter.answers = {msg::kAnswerYes};
  prompter.fileNames = {doc};
  File(MenuCommand::kSaveAs);
  EXPECT_EQ(prompter.Messages(), (std::vector<std::string>{"Overwrite file?", kWriteError}));
  EXPECT_EQ(ReadBytes(doc), "Dear Ann,\r\n");
  EXPECT_EQ(Text(), "Dear Ann,\r\n" + std::string(5000, 'x'));
  EXPECT_EQ(pm().TextChanged, 1);
  const auto left = fs::ListRegularFiles(disk);
  EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), (std::set<std::string>{"letter.txt", "filler"}));

  // With room again the same save goes through.
  ASSERT_EQ(::unlink((disk + "/filler").c_str()), 0);
  prompter.answers = {msg::kAnswerYes};
  prompter.fileNames = {doc};
  File(MenuCommand::kSaveAs);
  EXPECT_EQ(ReadBytes(doc), "Dear Ann,\r\n" + std::string(5000, 'x') + "\r\n");
  EXPECT_EQ(pm().TextChanged, 0);
}

}  // namespace
}  // namespace korrimo::test
