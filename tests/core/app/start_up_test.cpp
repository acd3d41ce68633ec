// Start-up as the main window's Load event runs it, without a window.
#include "core/app/start_up.h"
#include "core/editor/document_commands.h"
#include "core/platform/directories.h"
#include "core/platform/fault_hook.h"
#include "core/platform/paths.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "support/fault_hook_guard.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.pm.AppDir = appDir.path();
    ctx.ui = &prompter;
    ctx.clock = &clock;
  }

  TempDir appDir;
  ScriptedPrompter prompter;
  FixedClock clock;
  AppContext ctx;
};

TEST_F(StartUpTest, FirstRunCreatesTheDefaultSettingsAndPreparesTheState) {
  StartUp(ctx);
  EXPECT_EQ(ReadBytes(appDir / "korrimo.ini"), "[settings]\r\npath=" + appDir.path() + "\r\nfilter=form*\r\n");
  const PostModule& pm = ctx.pm;
  EXPECT_EQ(pm.IniPath, fs::JoinPath(appDir.path(), "korrimo.ini"));
  EXPECT_EQ(pm.AutoPath, appDir.path());
  EXPECT_EQ(pm.FileFilter, "form*");
  EXPECT_EQ(pm.File1.Pattern, "form*");
  EXPECT_EQ(pm.CurrentFile, "noname");
  EXPECT_EQ(pm.CrLf, "\r\n");
  EXPECT_EQ(pm.TextChanged, 0);
  EXPECT_EQ(fs::CurrentDirectory(), appDir.path());
  EXPECT_TRUE(prompter.shown.empty());
}

// Copies that interrupted saves left in the program's folder and in the
// auto-path are told of in one message, the newest first; one that holds
// its file's bytes, or nothing, goes unasked; none is removed unseen.
TEST_F(StartUpTest, CopiesLeftByInterruptedSavesAreToldOfOnceAndKept) {
  TempDir autoPath;
  WriteBytes(appDir / "korrimo.ini", "path=" + autoPath.path() + "\r\nfilter=form*\r\n");
  WriteBytes(appDir / "note.txt", "old note\r\n");
  // Named as the program names them (JoinPath: "\\" on Windows).
  const auto in = [](const TempDir& d, const char* name) { return fs::JoinPath(d.path(), name); };
  const std::string newer = in(autoPath, ".digest.txt.0123456789ab.korrimo-save");
  const std::string older = in(appDir, ".note.txt.a0a0a0a0a0a0.korrimo-save");
  WriteBytes(older, "new note\r\n");
  SetModifiedTime(older, 1700000000);
  WriteBytes(newer, "records\r\n");  // its file is gone
  SetModifiedTime(newer, 1700000100);
  const struct {
    std::string path;
    std::string bytes;
  } unasked[] = {{appDir / ".note.txt.00000000000b.korrimo-save", "old note\r\n"},
                 {autoPath / ".x.txt.00000000000c.korrimo-save", ""}};
  for (const auto& u : unasked) WriteBytes(u.path, u.bytes);
  WriteBytes(appDir / ".note.txt.korrimo-save", "no digits: not a copy of a save\r\n");

  StartUp(ctx);
  TellOfInterruptedSavesAtStart(ctx);
  ASSERT_EQ(prompter.Messages(), std::vector<std::string>{"A save of " + in(autoPath, "digest.txt") +
                                                          " was interrupted; its text is in " + newer + "."});
  EXPECT_EQ(prompter.Last().style, msg::kExclamation);
  EXPECT_NE(prompter.LastDetail().find("An earlier save of " + in(appDir, "note.txt") + " left " + older), std::string::npos)
      << prompter.LastDetail();
  EXPECT_EQ(ReadBytes(newer), "records\r\n");
  EXPECT_EQ(ReadBytes(older), "new note\r\n");
  for (const auto& u : unasked) EXPECT_FALSE(Exists(u.path)) << u.path;
  EXPECT_TRUE(Exists(appDir / ".note.txt.korrimo-save"));
}

TEST_F(StartUpTest, AnExistingSettingsFileIsReadAsItIs) {
  WriteBytes(appDir / "korrimo.ini", "path=/var/mail/forms\r\n");  // no filter line
  StartUp(ctx);
  EXPECT_EQ(ctx.pm.AutoPath, "/var/mail/forms");
  EXPECT_EQ(ctx.pm.FileFilter, "");
  EXPECT_EQ(ReadBytes(appDir / "korrimo.ini"), "path=/var/mail/forms\r\n");
}

TEST_F(StartUpTest, ASettingsFileThatCannotBeCreatedIsNamedInOneMessageAndTheProgramGoesOn) {
  KORRIMO_POSIX_ONLY("the message names the POSIX cause");
  test::FaultHookGuard faults([](fs::SysOp op, const std::string& path) {
    return op == fs::SysOp::kOpen && test::IsSaveTemp(path) ? EACCES : 0;
  });
  StartUp(ctx);
  faults.Clear();
  auto msgs = prompter.Messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_NE(msgs[0].find(appDir / "korrimo.ini"), std::string::npos) << msgs[0];
  EXPECT_NE(msgs[0].find("path/file access error (75)"), std::string::npos) << msgs[0];
  EXPECT_EQ(ctx.pm.AutoPath, appDir.path());
  EXPECT_EQ(ctx.pm.FileFilter, "form*");
  EXPECT_FALSE(Exists(appDir / "korrimo.ini"));
}

TEST_F(StartUpTest, ASettingsFileThatIsAFifoIsRefusedOnceAndTheProgramGoesOnWithTheDefaults) {
  KORRIMO_POSIX_ONLY("FIFOs");
#ifndef _WIN32
  const std::string ini = appDir / "korrimo.ini";
  ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0);
  // Should start-up wait on the FIFO, a writer lets it go on after a while,
  // so that the test fails rather than hangs.
  std::atomic<bool> started{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 500 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (started) return;
    const int fd = ::open(ini.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  const auto before = std::chrono::steady_clock::now();
  StartUp(ctx);
  started = true;
  watchdog.join();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4)) << "start-up waited on the FIFO";
  EXPECT_EQ(prompter.Messages(), std::vector<std::string>{"pull@err=75"});
  EXPECT_EQ(ctx.pm.AutoPath, appDir.path());
  EXPECT_EQ(ctx.pm.FileFilter, "form*");
#endif
}

// A settings file the program may not read is reported once, with the file
// and the cause below the code, not once for each setting.
TEST_F(StartUpTest, AnUnreadableSettingsFileIsReportedOnceWithItsCause) {
  KORRIMO_POSIX_ONLY("the detail names the POSIX cause");
  const std::string ini = appDir / "korrimo.ini";
  WriteBytes(ini, "path=/posts\r\nfilter=form*\r\n");
  test::FaultHookGuard faults([&ini](fs::SysOp op, const std::string& path) {
    return op == fs::SysOp::kOpen && path == ini ? EACCES : 0;
  });
  StartUp(ctx);
  faults.Clear();
  ASSERT_EQ(prompter.Messages(), std::vector<std::string>{"pull@err=70"});
  EXPECT_EQ(prompter.Nth(0).detail.rfind(ini + "\nPermission denied.\n", 0), 0u) << prompter.Nth(0).detail;
  EXPECT_EQ(ctx.pm.AutoPath, "");
  EXPECT_EQ(ReadBytes(ini), "path=/posts\r\nfilter=form*\r\n");
}

// A system-wide installation whose per-user data folder cannot be made (a
// file stands where a folder belongs): one message names the folders, the
// settings file is created all the same, and the program goes on.
TEST_F(StartUpTest, PerUserFoldersThatCannotBeMadeAreNamedAndTheProgramGoesOn) {
  KORRIMO_POSIX_ONLY("the XDG folders of a system-wide installation");
  MakeDir(appDir / "bin");
  MakeDir(appDir / "share");
  MakeDir(appDir / "share/korrimo");
  MakeDir(appDir / "share/korrimo/samples");
  WriteBytes(appDir / "local", "a file where a folder belongs");
  FolderEnvironment env;
  env.home = appDir / "home";
  env.xdgDataHome = appDir / "local";
  ctx.folders = ResolveProgramFolders(appDir / "bin", env);
  ASSERT_TRUE(ctx.folders->perUser);
  ctx.pm.AppDir = ctx.folders->homeDir;
  StartUp(ctx);
  auto msgs = prompter.Messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_NE(msgs[0].find(appDir / "local/korrimo"), std::string::npos) << msgs[0];
  EXPECT_NE(msgs[0].find("(76)"), std::string::npos) << msgs[0];
  EXPECT_EQ(ctx.pm.IniPath, appDir / "home/.config/korrimo/korrimo.ini");
  EXPECT_EQ(ReadBytes(ctx.pm.IniPath), "[settings]\r\npath=" + appDir / "local/korrimo" + "\r\nfilter=form*\r\n");
}

}  // namespace
}  // namespace korrimo::test
