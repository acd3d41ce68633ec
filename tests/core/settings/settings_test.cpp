#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>

#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/settings/settings.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

using test::ReadBytes;
using test::WriteBytes;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pm.AppDir = dir.path();
    ini = dir / "korrimo.ini";
  }
  void TearDown() override { fs::SetFaultHook(nullptr); }
  std::string Defaults() const { return "[settings]\r\npath=" + dir.path() + "\r\nfilter=form*\r\n"; }

  test::TempDir dir;
  PostModule pm;
  test::ScriptedPrompter ui;
  std::string ini;
};

TEST_F(SettingsTest, ReadTakesTheValueAfterTheFirstEqualsOfTheFirstMatchingKey) {
  struct Case {
    const char* file;
    const char* key;
    const char* value;
  } cases[] = {
      {"[settings]\r\npath=C:\\MAIL\r\nfilter=*.att\r\n", "path", "C:\\MAIL"},
      {"[settings]\r\npath=C:\\MAIL\r\nfilter=*.att\r\n", "filter", "*.att"},
      {"path=C:\\A=B\r\n", "path", "C:\\A=B"},
      {"path=\r\n", "path", ""},
      {"filter=x\r\n", "path", ""},
      {"filter=a\r\nfilter=b\r\n", "filter", "a"},
      {"Path=x\r\npath =y\r\n path=z\r\n", "path", ""},
      {"path =y\r\n", "path ", "y"},
      {"path=a b \r\n", "path", "a b "},  // nothing is trimmed
      {"path=lf only\nfilter=f\n", "filter", "f"},
      {"path=no line end", "path", "no line end"},
      {"=v\r\n", "", "v"},
  };
  for (const auto& c : cases) {
    WriteBytes(ini, c.file);
    EXPECT_EQ(ReadSetting(pm, ui, ini, c.key), c.value) << c.file << " / " << c.key;
  }
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(SettingsTest, WriteReplacesEveryLineOfTheKeyAndDropsLinesWithoutEquals) {
  struct Case {
    const char* before;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"filter=a\r\nfilter=b\r\n", "filter", "c", "filter=c\r\nfilter=c\r\n"},
      {"[settings]\r\npath=/p\r\nfilter=form*\r\n", "filter", "*.pos", "path=/p\r\nfilter=*.pos\r\n"},
      {"x=1\r\n\r\nno equals\r\npath=/old\r\ny=2", "path", "/new", "x=1\r\npath=/new\r\ny=2\r\n"},
      {"path=/p\r\n", "filter", "f", "path=/p\r\n"},  // a missing key is not added
      {"Path=1\r\npath =2\r\n path=3\r\n", "path", "v", "Path=1\r\npath =2\r\n path=3\r\n"},
      {"path=/p\r\n", "path", " blanks ", "path= blanks \r\n"},
      {"path=/p\n", "path", "a=b", "path=a=b\r\n"},
  };
  for (const auto& c : cases) {
    WriteBytes(ini, c.before);
    WriteSetting(pm, ui, ini, c.key, c.value);
    EXPECT_EQ(ReadBytes(ini), c.after) << c.before;
    EXPECT_FALSE(test::Exists(dir / "tifile.txt"));
  }
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(SettingsTest, AMissingFileIsCreatedWithTheDefaultsFirst) {
  EXPECT_EQ(ReadSetting(pm, ui, ini, "filter"), "form*");
  EXPECT_EQ(ReadBytes(ini), Defaults());
  EXPECT_EQ(ReadSetting(pm, ui, ini, "path"), dir.path());

  test::TempDir other;
  pm.AppDir = other.path();
  std::string ini2 = other / "korrimo.ini";
  WriteSetting(pm, ui, ini2, "filter", "*.pos");
  EXPECT_EQ(ReadBytes(ini2), "path=" + other.path() + "\r\nfilter=*.pos\r\n");
  EXPECT_FALSE(test::Exists(other / "tifile.txt"));
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(SettingsTest, FailuresAreReportedWithTheirCodeAndLeaveTheFileWhole) {
  const std::string before = "path=/p\r\nfilter=f\r\n";
  struct Case {
    fs::SysOp op;
    int errnum;
    const char* message;
  } cases[] = {
      {fs::SysOp::kRead, EIO, "pull@err=57"},
      {fs::SysOp::kWrite, ENOSPC, "pull@err=61"},
      {fs::SysOp::kSync, EIO, "pull@err=57"},
      {fs::SysOp::kRename, EACCES, "pull@err=70"},
      {fs::SysOp::kRename, EXDEV, "pull@err=74"},  // rename with different drive
  };
  for (const auto& c : cases) {
    WriteBytes(ini, before);
    ui.shown.clear();
    fs::SetFaultHook([&](fs::SysOp op, const std::string&) { return op == c.op ? c.errnum : 0; });
    WriteSetting(pm, ui, ini, "filter", "new");
    fs::SetFaultHook(nullptr);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(ReadBytes(ini), before);
    EXPECT_FALSE(test::Exists(dir / "tifile.txt"));
  }
  // A read failure is reported the same way and gives the empty text.
  ui.shown.clear();
  fs::SetFaultHook([](fs::SysOp op, const std::string&) { return op == fs::SysOp::kRead ? EIO : 0; });
  EXPECT_EQ(ReadSetting(pm, ui, ini, "path"), "");
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"pull@err=57"});
}

TEST_F(SettingsTest, AFailureToCreateTheDefaultFilePassesToTheCaller) {
  fs::SetFaultHook([](fs::SysOp op, const std::string& path) {
    return op == fs::SysOp::kOpen && test::IsSaveTemp(path) ? EACCES : 0;
  });
  for (int write = 0; write < 2; ++write) {
    try {
      if (write) WriteSetting(pm, ui, ini, "path", "/x");
      else ReadSetting(pm, ui, ini, "path");
      ADD_FAILURE() << "no failure";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), 75);  // a file that cannot be created in its directory
    }
  }
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_FALSE(test::Exists(ini));
}


TEST_F(SettingsTest, APathWithALineBreakDoesNotChangeTheFilter) {
  WriteBytes(ini, "path=/old\r\nfilter=form*\r\n");
  // A directory name may hold a line feed on this platform.
  WriteSetting(pm, ui, ini, "path", "/mail/x\nfilter=*");
  EXPECT_EQ(ReadSetting(pm, ui, ini, "filter"), "form*");
}

TEST_F(SettingsTest, ALinkPlantedAtTheTemporaryNameIsRemovedNotWrittenThrough) {
  KORRIMO_POSIX_ONLY("a symbolic link needs an administrator's privilege on Windows");
  WriteBytes(ini, "path=/p\r\nfilter=f\r\n");
  const std::string victim = dir / "victim.txt";
  WriteBytes(victim, "someone's file\r\n");
  std::filesystem::create_symlink(victim, dir / "tifile.txt");
  WriteSetting(pm, ui, ini, "filter", "new");
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(ReadBytes(victim), "someone's file\r\n");
  EXPECT_FALSE(std::filesystem::is_symlink(ini));
  EXPECT_EQ(ReadBytes(ini), "path=/p\r\nfilter=new\r\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "tifile.txt")));
}

TEST_F(SettingsTest, ASettingsFileThatIsALinkIsWrittenThroughAndStaysALink) {
  KORRIMO_POSIX_ONLY("a symbolic link needs an administrator's privilege on Windows");
  // A settings file shared from another folder.
  test::TempDir shared;
  const std::string real = shared / "shared.ini";
  WriteBytes(real, "path=/p\r\nfilter=f\r\n");
  std::filesystem::create_symlink(real, ini);
  WriteSetting(pm, ui, ini, "filter", "new");
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_TRUE(std::filesystem::is_symlink(ini));
  EXPECT_EQ(ReadBytes(real), "path=/p\r\nfilter=new\r\n");
  EXPECT_EQ(ReadSetting(pm, ui, ini, "filter"), "new");
  // No temporary file is left in either folder.
  EXPECT_EQ(fs::ListRegularFiles(shared.path()), std::vector<std::string>{"shared.ini"});
  EXPECT_TRUE(fs::ListRegularFiles(dir.path()).empty());
}

TEST_F(SettingsTest, ASettingsFileThatIsAFifoIsRefusedWithoutWaiting) {
  KORRIMO_POSIX_ONLY("a named pipe in a folder");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0);
  for (bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read");
    ui.shown.clear();
    auto done = std::async(std::launch::async, [&] {
      if (write) WriteSetting(pm, ui, ini, "filter", "new");
      else return ReadSetting(pm, ui, ini, "path");
      return std::string("written");
    });
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Let the blocked open go on before failing: a writer makes it return.
      const int fd = ::open(ini.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << "waited on the FIFO";
    }
    EXPECT_EQ(done.get(), write ? "written" : "");
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"pull@err=75"});
  }
  struct stat st {};
  ASSERT_EQ(::lstat(ini.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
#endif
}

}  // namespace
}  // namespace korrimo
