// Inputs chosen to break things: bytes of every value, names that are no
// regular files, patterns and paths with unusual characters, settings files
// with a huge line or no text at all.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/app/program_settings.h"
#include "core/convert/convert_run.h"
#include "core/editor/document.h"
#include "core/platform/codec.h"
#include "core/platform/directories.h"
#include "core/platform/fault_hook.h"
#include "core/platform/line_cursor.h"
#include "core/platform/paths.h"
#include "reliability/submissions.h"
#include "support/fault_hook_guard.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

constexpr const char* kDigest = "1_7_97.txt";

// Each test gets its own two directories: app for the program's settings, dir as the auto-path
// that Run converts and Records reads back. A test puts files into dir or changes pm, calls Run,
// then compares the digest, the messages in ui and what is left on disk.
class HostileInput : public ::testing::Test {
 protected:
  ConvertOutcome Run() { return run.Run(); }
  // The decoded texts of the complete records in the digest of the auto-path.
  std::map<std::string, int> Records() { return ScanDigest(ReadBytes(pm.AutoPath + "/" + kDigest)).complete; }

  // The order of these members matters. run is built from the paths of both directories, and the
  // references below it are bound to parts of run, so the directories come first and are also
  // destroyed last.
  TempDir dir, app;
  Conversion run{app.path(), dir.path()};
  PostModule& pm = run.pm;
  ScriptedPrompter& ui = run.ui;
  std::string& shown = run.shown;
};

TEST_F(HostileInput, NulBytesAndBytesAbove127PassThroughByteForByte) {
  // The length is given because a plain C string would end at the first NUL. The second half adds
  // escapes in both letter cases, a line break inside a value and a final byte that is not valid
  // UTF-8.
  std::string bytes = std::string("a=\0\x01\x7f\x80\xff", 7) + "%00%FF%fe&b=\xC3\xA9\r\n\xE9";
  // Eleven bytes: "a: " is three, the raw bytes five, and %00%FF%fe three more. The "&" then turns
  // into a line break, while the CR LF inside b stays as it was.
  std::string decoded = std::string("a: \0\x01\x7f\x80\xff\0\xff\xfe", 11) + "\r\nb: \xC3\xA9\r\n\xE9";
  WriteBytes(dir / "formpost", bytes);
  ASSERT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(Records(), (std::map<std::string, int>{{decoded, 1}}));
  // The text handed to the text area is the digest, byte for byte.
  EXPECT_EQ(shown, ReadBytes(dir / kDigest));
  // A source file goes once its record is in the digest, so the digest is now the only copy of
  // these bytes.
  EXPECT_FALSE(Exists(dir / "formpost"));
}

TEST_F(HostileInput, OnlyRegularFilesAreConvertedAndLinksAreNeitherFollowedNorDeleted) {
  KORRIMO_POSIX_ONLY("symbolic links and named pipes in a directory");
#ifndef _WIN32
  TempDir outside;
  WriteBytes(outside / "target", "secret=1");
  ASSERT_EQ(::mkdir((dir / "formdir").c_str(), 0755), 0);
  WriteBytes(dir / "formdir/inner", "inner=1");
  ASSERT_EQ(::symlink((outside / "target").c_str(), (dir / "formlink").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "formlinkdir").c_str()), 0);
  // The target of this link never exists, so following it would fail, where following the two
  // links above would reach files outside the directory.
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "formdangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "formfifo").c_str(), 0644), 0);  // opening it to read would wait for ever
  WriteBytes(dir / "formpost", "real=1");
  // A link that comes in while the run goes is no different.
  bool linked = false;
  // The hook plants the link at the moment formpost is about to be deleted, thus in the middle of
  // the run. It returns 0 each time, so it makes no operation fail, and the flag keeps a second
  // delete from creating the same link again.
  test::FaultHookGuard faults([&](fs::SysOp op, const std::string& path) {
    if (op == fs::SysOp::kDelete && test::ShownName(path) == "formpost" && !linked) {
      linked = true;
      EXPECT_EQ(::symlink((outside / "target").c_str(), (dir / "formlate").c_str()), 0);
    }
    return 0;
  });

  ASSERT_EQ(Run(), ConvertOutcome::kShown);
  faults.Clear();
  EXPECT_TRUE(linked);
  // Exactly one record: had a link or the subdirectory been read, "secret: 1" or "inner: 1" would
  // stand here too.
  EXPECT_EQ(Records(), (std::map<std::string, int>{{"real: 1", 1}}));
  EXPECT_TRUE(ui.shown.empty());
  struct stat st {};
  // lstat looks at the link itself. stat would report the target instead, and would fail for the
  // dangling link even though it is still there.
  for (const char* link : {"formlink", "formlinkdir", "formdangling", "formlate"})
    EXPECT_TRUE(::lstat((dir / link).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << link;
  EXPECT_EQ(ReadBytes(outside / "target"), "secret=1");
  EXPECT_EQ(ReadBytes(dir / "formdir/inner"), "inner=1");
  EXPECT_TRUE(::lstat((dir / "formfifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
#endif
}

TEST_F(HostileInput, FiltersWithUnusualCharactersMatchThemLiterally) {
  // "*" and "?" are the only wildcards: "[", "]" and "\" stand for themselves.
  KORRIMO_POSIX_ONLY("Windows names hold no \\, * or ?");
  const std::vector<std::string> names = {"form[1]", "form1", "a\\b", "ab", "x**y", "xy", "form]", "[", "\\"};
  // Each case lists the names that must be converted; all the others must stay. As a bracket
  // expression "form[1]" would match form1, but here it takes only the file of that very name.
  // "x**y" also takes xy, since a star may match nothing, and "form?" leaves form[1] alone because
  // three characters follow "form" there.
  struct Case {
    std::string filter;
    std::vector<std::string> converted;
  } cases[] = {
      {"form[1]", {"form[1]"}},
      {"form[", {}},
      {"[", {"["}},
      {"a\\b", {"a\\b"}},
      {"\\", {"\\"}},
      {"*\\*", {"a\\b", "\\"}},
      {"**", names},
      {"x**y", {"x**y", "xy"}},
      {"form?", {"form1", "form]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("filter " + c.filter);
    // A fresh directory for each case, because a run deletes the files it converts and leaves a
    // digest that "**" would match as well.
    TempDir d;
    for (const std::string& n : names) WriteBytes(d / n, "name=" + n);
    pm.AutoPath = d.path();
    pm.FileFilter = c.filter;
    ui.shown.clear();
    const ConvertOutcome outcome = Run();
    std::map<std::string, int> expected;
    // Each file holds its own name as its value, so a record tells which file it came from.
    for (const std::string& n : c.converted) expected["name: " + n] = 1;
    if (c.converted.empty()) {
      EXPECT_EQ(outcome, ConvertOutcome::kNoFiles);
      EXPECT_EQ(ui.Messages(), std::vector<std::string>{"No formpost files in directory: " + d.path()});
    } else {
      EXPECT_EQ(outcome, ConvertOutcome::kShown);
      EXPECT_EQ(Records(), expected);
    }
    for (const std::string& n : names) {
      const bool converted = expected.count("name: " + n) > 0;
      EXPECT_EQ(Exists(d / n), !converted) << n;
    }
  }
}

TEST_F(HostileInput, AnAutoPathWithBlanksAndNonAsciiLettersIsUsedByteForByte) {
  const std::string path = dir / "Post eingänge  ü é ñ 日本";
  MakeDir(path);
  // Stored and read back through the settings file.
  const std::string ini = app / "korrimo.ini";
  WriteSetting(pm.AppDir, ui, ini, "path", path);
  EXPECT_EQ(ReadSetting(pm.AppDir, ui, ini, "path"), path);
  // Only "path" was written, yet the new file holds a filter line as well. Compare the settings
  // test further down, where a file that already exists gets no line for a key it lacks.
  EXPECT_EQ(ReadBytes(ini), "path=" + path + "\r\nfilter=form*\r\n");

  pm.AutoPath = ReadSetting(pm.AppDir, ui, ini, "path");
  // The first run finds an empty directory, which shows that the message repeats the path
  // unchanged; the second has a file to convert.
  EXPECT_EQ(Run(), ConvertOutcome::kNoFiles);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"No formpost files in directory: " + path});
  WriteBytes(path + "/formpost", "ort=M%C3%BCnchen");
  ui.shown.clear();
  EXPECT_EQ(Run(), ConvertOutcome::kShown);
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(Records(), (std::map<std::string, int>{{"ort: M\xC3\xBCnchen", 1}}));
#ifdef _WIN32
  // The path was joined with "/", while Windows reports the current directory with backslashes.
  // The run leaves the process in the auto-path on both systems.
  std::string native = path;
  std::replace(native.begin(), native.end(), '/', '\\');
  EXPECT_EQ(fs::CurrentDirectory(), native);
#else
  EXPECT_EQ(fs::CurrentDirectory(), path);
#endif
}

TEST_F(HostileInput, ASettingsFileWithAOneMebibyteLineIsReadAndRewrittenWhole) {
  const std::string ini = app / "korrimo.ini";
  const std::string huge(1 << 20, 'x');
  // The long text stands before "path", after it, and once as a line without "=". Finding "path"
  // thus means getting past two lines of over a million bytes, and the rewrite has to carry the
  // others along uncut.
  const std::string before = "note=" + huge + "\r\n" + huge + "\r\npath=/posts\r\nfilter=" + huge + "\r\n";
  WriteBytes(ini, before);
  EXPECT_EQ(ReadSetting(pm.AppDir, ui, ini, "path"), "/posts");
  EXPECT_EQ(ReadSetting(pm.AppDir, ui, ini, "filter"), huge);
  EXPECT_EQ(ReadSetting(pm.AppDir, ui, ini, "note"), huge);
  WriteSetting(pm.AppDir, ui, ini, "path", "/elsewhere");
  EXPECT_TRUE(ui.shown.empty());
  // The line without "=" goes; every other line stays byte for byte.
  EXPECT_EQ(ReadBytes(ini), "note=" + huge + "\r\npath=/elsewhere\r\nfilter=" + huge + "\r\n");
}

TEST_F(HostileInput, ASettingsFileThatIsNotTextGivesWhatItsLinesSay) {
  const std::string ini = app / "korrimo.ini";
  // Writing replaces the line whose key matches exactly and adds none: "filter" followed by a NUL
  // is another key, as is "path" behind an escape sequence. CR, LF and CR LF each end a line,
  // lines without "=" are dropped, and what remains is written with CR LF, even a last line that
  // had no end.
  struct Case {
    std::string bytes;
    std::string path;          // what ReadSetting gives for "path"
    std::string afterWrite;    // the file after "filter" was written
  } cases[] = {
      {std::string("\0\0\0\0", 4), "", ""},
      {std::string("path=\0/x\0\rfilter\0=1", 19), std::string("\0/x\0", 4), std::string("path=\0/x\0\r\nfilter\0=1\r\n", 22)},
      // UTF-16 with its mark, as Notepad saves "Unicode": read, and written
      // back so.
      {std::string("\xFF\xFE" "p\0a\0t\0h\0=\0", 12), "", std::string("\xFF\xFE" "p\0a\0t\0h\0=\0\r\0\n\0", 16)},
      {"\x1b[31mpath=/red\rfilter=f\r\r\n\n", "", "\x1b[31mpath=/red\r\nfilter=new\r\n"},
      {"path=/p\r\nfilter=f", "/p", "path=/p\r\nfilter=new\r\n"},
  };
  for (const Case& c : cases) {
    WriteBytes(ini, c.bytes);
    // The read comes before the write, as the write changes the file that the case describes.
    EXPECT_EQ(ReadSetting(pm.AppDir, ui, ini, "path"), c.path);
    WriteSetting(pm.AppDir, ui, ini, "filter", "new");
    EXPECT_EQ(ReadBytes(ini), c.afterWrite);
  }
  // Random bytes: whatever they hold, reading and writing end normally and
  // the written file holds only lines with "=".
  std::mt19937 rng(5);
  for (int i = 0; i < 50; ++i) {
    std::string junk(1 + rng() % 4096, '\0');
    for (char& ch : junk) ch = static_cast<char>(rng());
    WriteBytes(ini, junk);
    (void)ReadSetting(pm.AppDir, ui, ini, "path");
    WriteSetting(pm.AppDir, ui, ini, "filter", "new");
    const std::string out = ReadBytes(ini);
    fs::LineCursor lines(out);
    std::string_view line;
    while (lines.Next(line)) ASSERT_NE(line.find('='), std::string_view::npos);
  }
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(HostileInput, ADocumentOfExactlyTheLimitLoadsAndOneByteMoreIsRefused) {
  // Each file's loaded text is exactly 32768 characters, line ends included;
  // the same file with one more byte is refused.
  auto rep = [](const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // Characters are not bytes here. Any line end counts as two, and a last line without one is
  // counted as if it had it, hence limit - 2. A three-byte letter counts one and a four-byte
  // letter two: 16383 of them make 32766, and the line end brings that to 32768. Likewise 16384
  // bare LFs are already the full limit.
  const std::size_t limit = 32768;
  struct Case {
    const char* what;
    std::string atLimit;
    std::string extra;  // inserted at the start to make it one byte longer
  } cases[] = {
      {"one line with CR LF", std::string(limit - 2, 'x') + "\r\n", "x"},
      {"one line with LF", std::string(limit - 2, 'x') + "\n", "x"},
      {"one line with CR", std::string(limit - 2, 'x') + "\r", "x"},
      {"no line end at all", std::string(limit - 2, 'x'), "x"},
      {"NUL bytes", std::string(limit - 2, '\0') + "\r\n", std::string(1, '\0')},
      {"bytes that are no UTF-8", std::string(limit - 2, '\xFF') + "\r\n", "\x80"},
      {"three-byte letters", rep("\xE2\x82\xAC", limit - 2) + "\r\n", "x"},
      {"four-byte letters", rep("\xF0\x9F\x98\x80", (limit - 2) / 2) + "\r\n", "x"},
      {"empty lines of LF", std::string(limit / 2, '\n'), "\n"},
      {"empty lines of CR LF", rep("\r\n", limit / 2), "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir / "doc.txt";
    WriteBytes(name, c.atLimit);
    editor::LoadedDocument doc;
    ASSERT_TRUE(editor::ReadDocument(name, doc));
    EXPECT_EQ(doc.characters, limit);
    // Measured again from the text itself, so that the reported count and the loaded text cannot
    // drift apart.
    EXPECT_EQ(DisplayLength(doc.text), limit);

    WriteBytes(name, c.extra + c.atLimit);
    // A refused file must leave the caller's document as it was, so this one starts with a text
    // that would show any change.
    editor::LoadedDocument untouched;
    untouched.text = "earlier";
    EXPECT_FALSE(editor::ReadDocument(name, untouched));
    EXPECT_EQ(untouched.text, "earlier");
  }
}

}  // namespace
}  // namespace korrimo::test
