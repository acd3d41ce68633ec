// The auto-path dialog's handlers against a fake dialog: the fake stands for
// the controls and records what they were given; the handlers, the file
// system and the settings file are real.
#include "core/dialogs/form1_logic.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "core/app/post_module.h"
#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_writing.h"
#include "support/fault_hook_guard.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// A path in the form the dialog shows it (the system's separators).
std::string N(const std::string& p) { return NormalizePath(p, RootDirectory(p)); }

class FakeForm1 : public Form1View {
 public:
  void ShowDrives(const std::vector<std::string>& d, std::size_t index) override {
    drives = d;
    drive = index;
  }
  void SelectDrive(std::size_t index) override { drive = index; }
  void ShowDirList(const std::vector<DirListEntry>& e, std::size_t chosen) override {
    entries = e;
    selected = chosen;
    ++dirListsShown;
  }
  void SelectDirEntry(std::size_t index) override {
    ASSERT_LT(index, entries.size());
    selected = index;
  }
  void ShowFiles(const std::vector<std::string>& names) override { files = names; }
  void ShowLabel4(const std::string& shown, const std::string& path) override {
    label = shown;
    labelPath = path;
  }
  void Close(bool accepted) override {
    ASSERT_FALSE(closed.has_value()) << "closed twice";
    closed = accepted;
  }

  // The path of the selected entry of the directory list.
  std::string SelectedPath() const { return selected < entries.size() ? entries[selected].path : "(none)"; }
  std::size_t IndexOf(const std::string& path) const {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].path == path) return i;
    ADD_FAILURE() << path << " is not in the list";
    return 0;
  }

  std::vector<std::string> drives;
  std::size_t drive = 99;
  std::vector<DirListEntry> entries;
  std::size_t selected = 99;
  int dirListsShown = 0;
  std::vector<std::string> files;
  std::string label, labelPath;
  std::optional<bool> closed;
};

class Form1LogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mail = N(root / "mail");
    inbox = N(mail + "/inbox");
    test::MakeDir(mail);
    test::MakeDir(inbox);
    test::MakeDir(mail + "/archive");
    for (const char* f : {"formpost", "formpos1", "12_12_96.txt", "notes"}) WriteBytes(mail + "/" + f, "x=1");
    WriteBytes(inbox + "/formpos7", "y=2");
    pm.AppDir = N(root.path());
    pm.IniPath = N(root / "korrimo.ini");
    pm.AutoPath = mail;
    pm.FileFilter = "form*";
    settings = "[settings]\r\npath=" + mail + "\r\nfilter=form*\r\n";
    WriteBytes(pm.IniPath, settings);
  }

  // The dialog as it is after its Load event, over these file systems.
  Form1Logic& Loaded(std::vector<std::string> drives = MountedFileSystems()) {
    logic.emplace(pm, ui, view, std::move(drives));
    logic->Load();
    return *logic;
  }
  void ExpectShows(const std::string& dir, const std::vector<std::string>& files) {
    EXPECT_EQ(logic->Dir1Path(), dir);
    EXPECT_EQ(logic->File1Path(), dir);
    EXPECT_EQ(view.SelectedPath(), dir);
    EXPECT_EQ(view.files, files);
    EXPECT_EQ(view.label, Label4Text(dir));
    EXPECT_EQ(view.labelPath, dir);
  }

  TempDir root;
  std::string mail, inbox, settings;
  PostModule pm;
  test::ScriptedPrompter ui;
  FakeForm1 view;
  std::optional<Form1Logic> logic;
};

TEST_F(Form1LogicTest, LoadShowsTheAutoPathWithEveryFileAndCancelChangesNothing) {
  // The file systems are read once: other programs (and tests run beside
  // this one) mount and unmount file systems at any time, so a second
  // reading need not match the list the dialog was given.
  const std::vector<std::string> drives = MountedFileSystems();
  Form1Logic& f = Loaded(drives);
  // Every file, whatever the filter; the way up to the root, then the
  // subdirectories.
  ExpectShows(mail, {"12_12_96.txt", "formpos1", "formpost", "notes"});
  std::vector<DirListEntry> want = DirListEntries(mail, {"archive", "inbox"});
  ASSERT_EQ(view.entries.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(view.entries[i].path, want[i].path);
    EXPECT_EQ(view.entries[i].name, want[i].name);
    EXPECT_EQ(view.entries[i].level, want[i].level);
  }
  // Drive1 at the file system of the current directory.
  EXPECT_EQ(view.drives, drives);
  ASSERT_LT(view.drive, view.drives.size());
  EXPECT_EQ(view.drives[view.drive], MountHolding(view.drives, fs::CurrentDirectory()));
  EXPECT_TRUE(ui.shown.empty());

  f.Dir1_Open(inbox);
  f.Command2_Click();
  EXPECT_EQ(view.closed, std::optional<bool>(false));
  EXPECT_EQ(pm.AutoPath, mail);
  EXPECT_EQ(ReadBytes(pm.IniPath), settings);
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(Form1LogicTest, AnAutoPathThatIsGoneOpensAboveItAndSaysWhy) {
  struct Case {
    std::string autoPath, why;
  } cases[] = {
      {N(mail + "/gone/deeper"), "No such folder."},
      {N(mail + "/notes"), "It is no folder."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.autoPath);
    ui.shown.clear();
    pm.AutoPath = c.autoPath;
    Loaded();
    ExpectShows(mail, {"12_12_96.txt", "formpos1", "formpost", "notes"});
    EXPECT_EQ(pm.AutoPath, c.autoPath);
    ASSERT_EQ(ui.Messages(), std::vector<std::string>{"The auto-path " + c.autoPath + " is not there."});
    EXPECT_EQ(ui.Nth(0).style, msg::kOk);
    EXPECT_EQ(ui.Detail(0),
              c.why + "\nThe lists show " + mail + ". Choose the folder where the formpost files are stored and press ok.");
  }
}

TEST_F(Form1LogicTest, OpeningAnEntryShowsItsDirectoryAndOneThatCannotBeReadChangesNothing) {
  Form1Logic& f = Loaded();
  f.Dir1_OpenEntry(static_cast<long long>(view.IndexOf(inbox)));
  ExpectShows(inbox, {"formpos7"});
  // The way up to the root, no subdirectories.
  EXPECT_EQ(view.entries.back().path, inbox);

  // No entry there: nothing happens.
  const int shown = view.dirListsShown;
  for (long long none : {-1LL, static_cast<long long>(view.entries.size())}) f.Dir1_OpenEntry(none);
  EXPECT_EQ(view.dirListsShown, shown);

  // The user moved to the entry above and opens it, but it cannot be read:
  // the lists stay, the list selects the shown directory again.
  test::FaultHookGuard faults([&](fs::SysOp op, const std::string& p) { return op == fs::SysOp::kList && p == mail ? EACCES : 0; });
  view.selected = view.IndexOf(mail);
  f.Dir1_OpenEntry(static_cast<long long>(view.selected));
  faults.Clear();
  EXPECT_EQ(view.dirListsShown, shown);
  ExpectShows(inbox, {"formpos7"});
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"The directory " + mail + " cannot be read: permission denied (70)."});

  // The root can be opened too.
  const std::string top = RootDirectory(mail);
  f.Dir1_Open(top);
  EXPECT_EQ(f.Dir1Path(), top);
  EXPECT_EQ(view.label, top);
  EXPECT_FALSE(view.closed.has_value());
}

TEST_F(Form1LogicTest, PickingADriveShowsItsTopOrTheCurrentDirectory) {
  const std::string cwd = fs::CurrentDirectory();
  TempDir other;
  const std::string otherTop = N(other.path());
  ASSERT_NE(MountHolding({RootDirectory(cwd), otherTop}, cwd), otherTop) << "the test runs inside the other drive";
  Form1Logic& f = Loaded({RootDirectory(cwd), otherTop});
  EXPECT_EQ(view.drive, 0u);

  // One that cannot be read: the lists stay, Drive1 goes back.
  test::FaultHookGuard faults([&](fs::SysOp op, const std::string& p) { return op == fs::SysOp::kList && p == otherTop ? EIO : 0; });
  view.drive = 1;
  f.Drive1_Change(1);
  faults.Clear();
  EXPECT_EQ(view.drive, 0u);
  EXPECT_EQ(f.DriveIndex(), 0);
  ExpectShows(mail, {"12_12_96.txt", "formpos1", "formpost", "notes"});
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"The file system " + otherTop +
                                                    " cannot be read: device I/O error (57). The lists still show " +
                                                    mail + "."});

  // Another one shows its top directory, the one of the current directory
  // that directory; the drive shown, or none, changes nothing.
  f.Drive1_Change(1);
  ExpectShows(otherTop, {});
  EXPECT_EQ(f.DriveIndex(), 1);
  f.Drive1_Change(0);
  ExpectShows(cwd, view.files);
  const int shown = view.dirListsShown;
  for (int none : {0, -1, 2}) f.Drive1_Change(none);
  EXPECT_EQ(view.dirListsShown, shown);
  EXPECT_EQ(f.DriveIndex(), 0);
  EXPECT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(pm.AutoPath, mail);
}

TEST_F(Form1LogicTest, OkAnsweredNoKeepsTheDialogOpenAndYesStoresThePathAndCloses) {
  Form1Logic& f = Loaded();
  f.Dir1_Open(inbox);
  ui.answers = {msg::kAnswerNo, msg::kAnswerYes};
  f.Command1_Click();
  EXPECT_FALSE(view.closed.has_value());
  EXPECT_EQ(pm.AutoPath, mail);
  EXPECT_EQ(ReadBytes(pm.IniPath), settings);
  f.Command1_Click();
  EXPECT_EQ(view.closed, std::optional<bool>(true));
  ASSERT_EQ(ui.shown.size(), 2u);
  for (const auto& s : ui.shown) {
    EXPECT_EQ(s.prompt, "Should " + inbox + " be the new path for the formpost attachements?");
    EXPECT_EQ(s.style, msg::kYesNoExclamation);
    EXPECT_EQ(s.title, "New auto-path");
  }
  EXPECT_EQ(pm.AutoPath, inbox);
  EXPECT_EQ(pm.FileFilter, "form*");
  EXPECT_EQ(ReadBytes(pm.IniPath), "path=" + inbox + "\r\nfilter=form*\r\n");
}

TEST_F(Form1LogicTest, FailuresOfTheSettingsWriteOnOk) {
  struct Case {
    const char* what;
    bool removeIni;
    fs::SysOp op;
    int errnum;
    std::string message;
    bool closes;
  } cases[] = {
      // The settings file is gone and the default one cannot be created: the
      // dialog stays open, the new auto-path holds for the session.
      {"default file", true, fs::SysOp::kOpen, EROFS, " 75", false},
      // WriteSetting reports its own failure, and the dialog closes.
      {"rename", false, fs::SysOp::kRename, EACCES, "pull@err=70", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(pm.IniPath, settings);
    if (c.removeIni) fs::DeleteFile(pm.IniPath);
    pm.AutoPath = mail;
    view.closed.reset();
    ui.shown.clear();
    Form1Logic& f = Loaded();
    f.Dir1_Open(inbox);
    ui.answers = {msg::kAnswerYes};
    test::FaultHookGuard faults([&](fs::SysOp op, const std::string& p) {
      return op == c.op && (op != fs::SysOp::kOpen || test::IsSaveTemp(p)) ? c.errnum : 0;
    });
    f.Command1_Click();
    faults.Clear();
    EXPECT_EQ(view.closed.has_value(), c.closes);
    EXPECT_EQ(pm.AutoPath, inbox);
    ASSERT_EQ(ui.Messages().size(), 2u);
    EXPECT_EQ(ui.Message(1), c.message);
    EXPECT_EQ(ui.Nth(1).style, msg::kOk);
    EXPECT_EQ(ui.Nth(1).title, "");
    if (!c.removeIni) {
      EXPECT_EQ(ReadBytes(pm.IniPath), settings);
    }
  }
}

}  // namespace
}  // namespace korrimo
