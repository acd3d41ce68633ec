/*
 * Checks how a program folder and an environment are turned into the paths for settings, samples
 * and user data, and what preparing those paths does on disk. Each test gets a new fixture with
 * its own folder tree and environment, so changes made in one don't reach the next.
 * ResolveProgramFolders runs first and yields a ProgramFolders value. PrepareProgramFolders or
 * CopySamples then acts on that value, and the tests compare the returned count with the files
 * found.
 */
#include "core/app/program_folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/platform/errors.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

namespace stdfs = std::filesystem;

using test::Exists;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// A system-wide layout in a temporary folder: prefix/bin with the installed
// samples in prefix/share/korrimo/samples, and a home folder for the user.
class ProgramFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KORRIMO_POSIX_ONLY("the XDG folders and the bin/share layout are those of a Linux installation");
    // Parents come before children in this list because create_directory makes one level at a
    // time. It also returns false for a folder that already exists, so the assertion demands a
    // fresh tree.
    for (const char* dir : {"bin", "share", "share/korrimo", "share/korrimo/samples", "home"})
      ASSERT_TRUE(stdfs::create_directory(root / dir)) << dir;
    WriteBytes(root / "share/korrimo/samples/formpost", "name=Ann&msg=Hi+there");
    WriteBytes(root / "share/korrimo/samples/answer.html", "<form>\r\n</form>\r\n");
    // The XDG fields stay unset here, so the expected defaults lie under this home, such as
    // home/.config/korrimo.
    env.home = root / "home";
  }
  TempDir root;
  FolderEnvironment env;
};

TEST_F(ProgramFoldersTest, AWritableFolderWithoutTheInstalledLayoutIsPortable) {
  // The home folder is the sharper case: share/korrimo/samples sits beside it just as it does
  // beside bin, yet the result must still be portable.
  for (const std::string& dir : {root.path(), root / "home"}) {
    const ProgramFolders f = ResolveProgramFolders(dir, env);
    EXPECT_FALSE(f.perUser) << dir;
    EXPECT_EQ(f.programDir, dir);
    EXPECT_EQ(f.homeDir, dir);
    EXPECT_EQ(f.iniPath, dir + "/korrimo.ini");
    EXPECT_EQ(f.samplesDir, "");
  }
  // A portable folder is prepared by nothing: no folder made, no sample copied.
  EXPECT_EQ(PrepareProgramFolders(ResolveProgramFolders(root.path(), env)), 0);
  EXPECT_FALSE(Exists(root / "home/.config"));
}

TEST_F(ProgramFoldersTest, TheInstalledLayoutTakesTheXdgFoldersEvenWhenWritable) {
  struct Case {
    std::string config, data, wantIni, wantHome;
  } cases[] = {
      {"", "", root / "home/.config/korrimo/korrimo.ini", root / "home/.local/share/korrimo"},
      {root / "cfg", root / "data", root / "cfg/korrimo/korrimo.ini", root / "data/korrimo"},
      // Relative XDG paths are ignored.
      {"cfg", "data", root / "home/.config/korrimo/korrimo.ini", root / "home/.local/share/korrimo"},
  };
  // Both XDG fields are overwritten on every pass, so no case inherits a value from the one
  // before. The samples path must stay the same throughout, as it follows the program folder and
  // not the XDG settings.
  for (const Case& c : cases) {
    env.xdgConfigHome = c.config;
    env.xdgDataHome = c.data;
    const ProgramFolders f = ResolveProgramFolders(root / "bin", env);
    EXPECT_TRUE(f.perUser);
    EXPECT_EQ(f.programDir, root / "bin");
    EXPECT_EQ(f.iniPath, c.wantIni);
    EXPECT_EQ(f.homeDir, c.wantHome);
    EXPECT_EQ(f.samplesDir, root / "share/korrimo/samples");
  }
}

TEST_F(ProgramFoldersTest, AFolderTheUserCannotWriteTakesTheXdgFolders) {
  ASSERT_TRUE(stdfs::create_directory(root / "ro"));
  stdfs::permissions(root / "ro", stdfs::perms::owner_read | stdfs::perms::owner_exec | stdfs::perms::group_read |
                                      stdfs::perms::group_exec | stdfs::perms::others_read | stdfs::perms::others_exec);
  // Root may write every folder: the folders are resolved as an ordinary user.
  const std::string seen = test::AsOrdinaryUser([&] {
    const ProgramFolders f = ResolveProgramFolders(root / "ro", env);
    return "perUser=" + std::to_string(f.perUser) + " programDir=" + f.programDir + " ini=" + f.iniPath +
           " home=" + f.homeDir + " samples=" + f.samplesDir;
  });
  EXPECT_EQ(seen, "perUser=1 programDir=" + root / "ro" + " ini=" + root / "home/.config/korrimo/korrimo.ini" +
                      " home=" + root / "home/.local/share/korrimo" + " samples=");
  stdfs::permissions(root / "ro", stdfs::perms::owner_write, stdfs::perm_options::add);
}

TEST_F(ProgramFoldersTest, AFirstStartMakesTheFoldersPrivateAndCopiesTheSamplesOnce) {
  const ProgramFolders f = ResolveProgramFolders(root / "bin", env);
  // The count is of samples copied, one for each of the two files written in SetUp.
  EXPECT_EQ(PrepareProgramFolders(f), 2);
  // Masking with perms::all leaves the permission bits alone, which must equal owner_all, that is
  // 0700.
  for (const std::string& dir : {root / "home/.config", root / "home/.config/korrimo", root / "home/.local/share/korrimo"})
    EXPECT_EQ(stdfs::status(dir).permissions() & stdfs::perms::all, stdfs::perms::owner_all) << dir;
  EXPECT_EQ(ReadBytes(f.homeDir + "/formpost"), "name=Ann&msg=Hi+there");
  EXPECT_EQ(ReadBytes(f.homeDir + "/answer.html"), "<form>\r\n</form>\r\n");
  EXPECT_FALSE(Exists(f.iniPath));  // start-up's settings read writes it

  // A sample the user changed is kept; with a settings file, nothing is copied.
  WriteBytes(f.homeDir + "/formpost", "mine");
  // With answer.html gone and formpost still present, just one sample is left to copy, hence the 1
  // below.
  stdfs::remove(f.homeDir + "/answer.html");
  EXPECT_EQ(CopySamples(f), 1);
  EXPECT_EQ(ReadBytes(f.homeDir + "/formpost"), "mine");
  WriteBytes(f.iniPath, "[settings]\r\n");
  // Removed again so that a copy made despite the settings file would show up, both in the count
  // and on disk.
  stdfs::remove(f.homeDir + "/answer.html");
  EXPECT_EQ(PrepareProgramFolders(f), 0);
  EXPECT_FALSE(Exists(f.homeDir + "/answer.html"));
}

TEST_F(ProgramFoldersTest, AFolderThatCannotBeMadeThrowsItsCode) {
  // The data folder would be home/.local/share/korrimo, and a regular file in the middle of that
  // path stops it from being created. Resolving stays outside the try block, since the failure is
  // expected from the preparing step.
  WriteBytes(root / "home/.local", "a file where a folder belongs");
  const ProgramFolders f = ResolveProgramFolders(root / "bin", env);
  try {
    PrepareProgramFolders(f);
    FAIL() << "no failure";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), err::kPathNotFound);
  }
}

}  // namespace
}  // namespace korrimo
