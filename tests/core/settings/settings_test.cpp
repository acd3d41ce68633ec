#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "core/app/program_settings.h"
#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/fault_hook.h"
#include "core/platform/wide_text.h"
#include "support/fault_hook_guard.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

using test::ReadBytes;
using test::WriteBytes;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appDir = dir.path();
    ini = dir / "korrimo.ini";
  }
  std::string Defaults() const { return "[settings]\r\npath=" + dir.path() + "\r\nfilter=form*\r\n"; }

  test::TempDir dir;
  std::string appDir;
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
    EXPECT_EQ(ReadSetting(appDir, ui, ini, c.key), c.value) << c.file << " / " << c.key;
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
    WriteSetting(appDir, ui, ini, c.key, c.value);
    EXPECT_EQ(ReadBytes(ini), c.after) << c.before;
    EXPECT_FALSE(test::Exists(dir / "tifile.txt"));
  }
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(SettingsTest, AMissingFileIsCreatedWithTheDefaultsFirst) {
  EXPECT_EQ(ReadSetting(appDir, ui, ini, "filter"), "form*");
  EXPECT_EQ(ReadBytes(ini), Defaults());
  EXPECT_EQ(ReadSetting(appDir, ui, ini, "path"), dir.path());

  test::TempDir other;
  appDir = other.path();
  std::string ini2 = other / "korrimo.ini";
  WriteSetting(appDir, ui, ini2, "filter", "*.pos");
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
    test::FaultHookGuard faults([&](fs::SysOp op, const std::string&) { return op == c.op ? c.errnum : 0; });
    WriteSetting(appDir, ui, ini, "filter", "new");
    faults.Clear();
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(ReadBytes(ini), before);
    EXPECT_FALSE(test::Exists(dir / "tifile.txt"));
  }
  // A read failure is reported the same way and gives the empty text.
  ui.shown.clear();
  test::FaultHookGuard faults([](fs::SysOp op, const std::string&) { return op == fs::SysOp::kRead ? EIO : 0; });
  EXPECT_EQ(ReadSetting(appDir, ui, ini, "path"), "");
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"pull@err=57"});
}

TEST_F(SettingsTest, AFailureToCreateTheDefaultFilePassesToTheCaller) {
  test::FaultHookGuard faults([](fs::SysOp op, const std::string& path) {
    return op == fs::SysOp::kOpen && test::IsSaveTemp(path) ? EACCES : 0;
  });
  for (int write = 0; write < 2; ++write) {
    try {
      if (write) WriteSetting(appDir, ui, ini, "path", "/x");
      else ReadSetting(appDir, ui, ini, "path");
      ADD_FAILURE() << "no failure";
    } catch (const SettingsNotCreated& e) {
      EXPECT_EQ(e.code(), 75);  // a file that cannot be created in its directory
    }
  }
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_FALSE(test::Exists(ini));
}

TEST_F(SettingsTest, TheStoreItselfThrowsItsFailuresForItsCallersToTell) {
  const std::string before = "path=/p\r\nfilter=f\r\n";
  struct Case {
    const char* what;
    bool readsFail;  // every read fails with EIO
    std::function<void()> call;
    int code;
  } cases[] = {
      {"a read failure", true, [&] { ReadSettingsFile(ini, appDir); }, 57},
      {"a write failure", true, [&] { StoreSetting(ini, appDir, "filter", "new"); }, 57},
      {"a value with a line break", false, [&] { StoreSetting(ini, appDir, "path", "/a\nfilter=*"); }, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(ini, before);
    test::FaultHookGuard faults;
    if (c.readsFail) faults.Set([](fs::SysOp op, const std::string&) { return op == fs::SysOp::kRead ? EIO : 0; });
    try {
      c.call();
      ADD_FAILURE() << "no failure";
    } catch (const SettingsNotCreated&) {
      ADD_FAILURE() << "taken for a file that could not be created";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), c.code);
    }
    faults.Clear();
    EXPECT_EQ(ReadBytes(ini), before);
  }
}


TEST_F(SettingsTest, APathWithALineBreakDoesNotChangeTheFilter) {
  WriteBytes(ini, "path=/old\r\nfilter=form*\r\n");
  // A directory name may hold a line feed on this platform.
  WriteSetting(appDir, ui, ini, "path", "/mail/x\nfilter=*");
  EXPECT_EQ(ReadSetting(appDir, ui, ini, "filter"), "form*");
}

TEST_F(SettingsTest, ALinkPlantedAtTheTemporaryNameIsRemovedNotWrittenThrough) {
  KORRIMO_POSIX_ONLY("a symbolic link needs an administrator's privilege on Windows");
  WriteBytes(ini, "path=/p\r\nfilter=f\r\n");
  const std::string victim = dir / "victim.txt";
  WriteBytes(victim, "someone's file\r\n");
  std::filesystem::create_symlink(victim, dir / "tifile.txt");
  WriteSetting(appDir, ui, ini, "filter", "new");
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
  WriteSetting(appDir, ui, ini, "filter", "new");
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_TRUE(std::filesystem::is_symlink(ini));
  EXPECT_EQ(ReadBytes(real), "path=/p\r\nfilter=new\r\n");
  EXPECT_EQ(ReadSetting(appDir, ui, ini, "filter"), "new");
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
      if (write) WriteSetting(appDir, ui, ini, "filter", "new");
      else return ReadSetting(appDir, ui, ini, "path");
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

// UTF-16 of text that holds only characters of the first plane.
std::string Utf16(const std::string& utf8, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xE0) {
      cp = (c & 0x0Fu) << 12 | (utf8[i + 1] & 0x3Fu) << 6 | (utf8[i + 2] & 0x3Fu), n = 3;
    } else if (c >= 0xC0) {
      cp = (c & 0x1Fu) << 6 | (utf8[i + 1] & 0x3Fu), n = 2;
    }
    const char hi = static_cast<char>(cp >> 8), lo = static_cast<char>(cp & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
    i += n;
  }
  return out;
}

TEST_F(SettingsTest, EveryEncodingNotepadSavesIsReadAndWrittenBackInIt) {
  // Before: a file with a byte order mark (directly before "path=", as the
  // program's own write leaves it) or in UTF-16 ("Unicode") emptied both
  // settings without a word, and on Windows a file in the ANSI code page
  // named another folder than the one it said.
  const std::string cafe = "/mail/caf\xC3\xA9";
  auto text = [&](const std::string& filter) { return "path=" + cafe + "\r\nfilter=" + filter + "\r\n"; };
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string before, path, after;  // after "filter" became "*.pos"
  };
  std::vector<Case> cases = {
      {"UTF-8", text("*.att"), cafe, text("*.pos")},
      {"UTF-8 with a byte order mark", bom + text("*.att"), cafe, bom + text("*.pos")},
      {"UTF-16 little-endian", Utf16(text("*.att"), false), cafe, Utf16(text("*.pos"), false)},
      {"UTF-16 big-endian", Utf16(text("*.att"), true), cafe, Utf16(text("*.pos"), true)},
  };
#ifdef _WIN32
  // Notepad's "ANSI": the system's code page (where it has the letter).
  if (Utf8FromAnsi("\xE9") == std::optional<std::string>("\xC3\xA9")) {
    cases.push_back({"the ANSI code page", "path=/mail/caf\xE9\r\nfilter=*.att\r\n", cafe,
                     "path=/mail/caf\xE9\r\nfilter=*.pos\r\n"});
  } else {
    std::printf("not tried: the ANSI code page has no \xC3\xA9 here\n");
  }
#else
  // A path is bytes here: bytes that are not UTF-8 stay as they are.
  cases.push_back({"bytes that are not UTF-8", "path=/mail/caf\xE9\r\nfilter=*.att\r\n", "/mail/caf\xE9",
                   "path=/mail/caf\xE9\r\nfilter=*.pos\r\n"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.shown.clear();
    WriteBytes(ini, c.before);
    EXPECT_EQ(ReadSetting(appDir, ui, ini, "path"), c.path);
    EXPECT_EQ(ReadSetting(appDir, ui, ini, "filter"), "*.att");
    WriteSetting(appDir, ui, ini, "filter", "*.pos");
    EXPECT_EQ(ReadBytes(ini), c.after);
    EXPECT_TRUE(ui.shown.empty()) << ui.Message(0);
  }
  // A value the file's encoding cannot hold: UTF-8 with a mark then.
#ifdef _WIN32
  // An omega, which a Western code page lacks, into a file in that page.
  const std::string misfit = "\xCE\xA9*", before = "path=/p\xE9\r\nfilter=x\r\n";
  if (Utf8FromAnsi("\xE9") != std::optional<std::string>("\xC3\xA9")) return;
#else
  // A byte that is no UTF-8 into a UTF-16 file.
  const std::string misfit = "\xFF*", before = Utf16("path=/p\r\nfilter=x\r\n", false);
#endif
  WriteBytes(ini, before);
  WriteSetting(appDir, ui, ini, "filter", misfit);
  EXPECT_EQ(ReadBytes(ini).rfind(bom, 0), 0u) << ReadBytes(ini);
  EXPECT_EQ(ReadSetting(appDir, ui, ini, "filter"), misfit);
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(SettingsTest, ALineThatCannotBeReadIsNamedAndTheFileKeptAsItIs) {
  // Half of a UTF-16 pair in the second line.
  std::string bytes = Utf16("path=/p\r\nfilter=", false) + std::string("\x00\xD8", 2) + Utf16("x\r\n", false).substr(2);
  WriteBytes(ini, bytes);
  EXPECT_EQ(ReadSetting(appDir, ui, ini, "path"), "/p");
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"line 2 of the settings file cannot be read"});
  EXPECT_NE(ui.Nth(0).detail.find("is no UTF-16 text"), std::string::npos) << ui.Nth(0).detail;
  ui.shown.clear();
  WriteSetting(appDir, ui, ini, "path", "/q");
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"line 2 of the settings file cannot be read"});
  EXPECT_NE(ui.Nth(0).detail.find("The setting was not stored"), std::string::npos) << ui.Nth(0).detail;
  EXPECT_EQ(ReadBytes(ini), bytes);
}

// What an instance said: each message with its detail, which names the step
// that failed.
std::vector<std::string> Said(const test::ScriptedPrompter& said) {
  std::vector<std::string> messages = said.Messages();
  const std::vector<std::string> details = said.Details();
  for (std::size_t m = 0; m < messages.size(); ++m) messages[m] += " (" + details[m] + ")";
  return messages;
}

// Runs the instances at once, each as a program of its own (on Windows
// threads, each with its own state, stand for the programs), and expects
// that none of them said anything.
void ExpectAllSilent(const std::vector<std::function<std::vector<std::string>()>>& instances) {
#ifdef _WIN32
  std::vector<std::future<std::vector<std::string>>> running;
  for (const auto& instance : instances) running.push_back(std::async(std::launch::async, instance));
  for (std::size_t c = 0; c < running.size(); ++c)
    EXPECT_EQ(running[c].get(), std::vector<std::string>{}) << "instance " << c;
#else
  std::vector<pid_t> children;
  for (std::size_t c = 0; c < instances.size(); ++c) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A child that threw would go on with the parent's tests.
      std::vector<std::string> messages;
      try {
        messages = instances[c]();
      } catch (const std::exception& e) {
        messages.push_back(std::string("threw: ") + e.what());
      }
      for (const std::string& m : messages) std::fprintf(stderr, "instance %zu: %s\n", c, m.c_str());
      _exit(messages.empty() ? 0 : 1);
    }
    children.push_back(child);
  }
  for (std::size_t c = 0; c < children.size(); ++c) {
    int status = 0;
    ASSERT_EQ(::waitpid(children[c], &status, 0), children[c]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "instance " << c << " said something (above)";
  }
#endif
}

TEST_F(SettingsTest, TwoInstancesSavingAtOnceLoseNoChangeAndFailNoWrite) {
  // Before: of 600 writes, 168 to 263 failed with "pull@err=53" or "=58"
  // (each removed the other's temporary file), and a write could end
  // without a word while the file kept the other's older value; on Windows
  // a look at the file outside the lock, which opens it for a moment, made
  // the other's replacing rename fail with "pull@err=70".  Each instance
  // sets its own setting 300 times, from no file at all.
  auto instance = [this](const char* key, const char* prefix) {
    return [this, key, prefix] {
      test::ScriptedPrompter said;
      for (int i = 0; i < 300; ++i) WriteSetting(appDir, said, ini, key, prefix + std::to_string(i));
      return Said(said);
    };
  };
  ExpectAllSilent({instance("path", "/a"), instance("filter", "b")});
  EXPECT_EQ(ReadSetting(appDir, ui, ini, "path"), "/a299");
  EXPECT_EQ(ReadSetting(appDir, ui, ini, "filter"), "b299");
  EXPECT_EQ(fs::ListRegularFiles(dir.path()), std::vector<std::string>{"korrimo.ini"});
}

TEST_F(SettingsTest, SavingWhileAnotherInstanceReadsFailsNeither) {
  // A reader holds the file open for a moment, and on Windows a file that is
  // open cannot be replaced: the save waits for it rather than failing with
  // "pull@err=70".  One instance reads its settings 300 times while the
  // other sets one 300 times.
  WriteBytes(ini, "[settings]\r\npath=/start\r\nfilter=*.txt\r\n");
  auto writer = [this] {
    test::ScriptedPrompter said;
    for (int i = 0; i < 300; ++i) WriteSetting(appDir, said, ini, "path", "/a" + std::to_string(i));
    return Said(said);
  };
  auto reader = [this] {
    test::ScriptedPrompter said;
    std::vector<std::string> wrong;
    for (int i = 0; i < 300; ++i) {
      const std::string filter = ReadSetting(appDir, said, ini, "filter");
      if (filter != "*.txt") wrong.push_back("read " + std::to_string(i) + " gave the filter \"" + filter + "\"");
    }
    std::vector<std::string> messages = Said(said);
    messages.insert(messages.end(), wrong.begin(), wrong.end());
    return messages;
  };
  ExpectAllSilent({writer, reader});
  EXPECT_EQ(ReadSetting(appDir, ui, ini, "path"), "/a299");
  EXPECT_EQ(fs::ListRegularFiles(dir.path()), std::vector<std::string>{"korrimo.ini"});
}

}  // namespace
}  // namespace korrimo
