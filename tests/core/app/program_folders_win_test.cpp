// The folders of a Windows installation; FolderEnvironment has the Program
// Files folders only there.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app/program_folders.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

namespace stdfs = std::filesystem;

using test::Exists;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// A Windows layout in a temporary folder: a Program Files folder with an
// installed program and its samples, a portable folder, and the user's
// application data.
class WindowsFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"Program Files", "Program Files/Korrimo", "Program Files/Korrimo/samples", "portable",
                            "Users", "Users/ann"})
      ASSERT_TRUE(stdfs::create_directory(root / dir)) << dir;
    WriteBytes(root / "Program Files/Korrimo/samples/formpost", "name=Ann&msg=Hi+there");
    env.home = root / "Users/ann";
    env.xdgConfigHome = root / "Users/ann/Roaming";
    env.xdgDataHome = root / "Users/ann/Local";
    env.programFiles = {root / "PROGRAM FILES"};  // names compare without regard to case
  }
  TempDir root;
  FolderEnvironment env;
};

TEST_F(WindowsFoldersTest, AWritableFolderOutsideProgramFilesIsPortable) {
  const ProgramFolders f = ResolveProgramFolders(root / "portable", env);
  EXPECT_FALSE(f.perUser);
  EXPECT_EQ(f.homeDir, root / "portable");
  EXPECT_EQ(f.iniPath, root / "portable" + "\\korrimo.ini");
  EXPECT_EQ(f.samplesDir, "");
  // A folder whose name only begins like Program Files is not in it.
  env.programFiles = {root / "port"};
  EXPECT_FALSE(ResolveProgramFolders(root / "portable", env).perUser);
}

TEST_F(WindowsFoldersTest, UnderProgramFilesTheApplicationDataFoldersAreUsedEvenWhenWritable) {
  const ProgramFolders f = ResolveProgramFolders(root / "Program Files/Korrimo", env);
  EXPECT_TRUE(f.perUser);
  EXPECT_EQ(f.iniPath, root / "Users/ann/Roaming" + "\\Korrimo\\korrimo.ini");
  EXPECT_EQ(f.homeDir, root / "Users/ann/Local" + "\\Korrimo");
  EXPECT_EQ(f.samplesDir, root / "Program Files/Korrimo" + "\\samples");
  // Without the application data variables, the profile's own folders.
  env.xdgConfigHome.clear();
  env.xdgDataHome.clear();
  const ProgramFolders g = ResolveProgramFolders(root / "Program Files/Korrimo", env);
  EXPECT_EQ(g.iniPath, root / "Users/ann" + "\\AppData\\Roaming\\Korrimo\\korrimo.ini");
  EXPECT_EQ(g.homeDir, root / "Users/ann" + "\\AppData\\Local\\Korrimo");
}

TEST_F(WindowsFoldersTest, AFirstStartMakesBothFoldersAndCopiesTheSamplesOnce) {
  const ProgramFolders f = ResolveProgramFolders(root / "Program Files/Korrimo", env);
  EXPECT_EQ(PrepareProgramFolders(f), 1);
  EXPECT_TRUE(stdfs::is_directory(root / "Users/ann/Roaming/Korrimo"));
  EXPECT_EQ(ReadBytes(f.homeDir + "\\formpost"), "name=Ann&msg=Hi+there");
  WriteBytes(f.iniPath, "[settings]\r\n");
  stdfs::remove(f.homeDir + "\\formpost");
  EXPECT_EQ(PrepareProgramFolders(f), 0);
  EXPECT_FALSE(Exists(f.homeDir + "\\formpost"));
}

TEST(WindowsFolders, TheProcessFindsItsKnownFolders) {
  const FolderEnvironment env = FolderEnvironment::FromProcess();
  EXPECT_FALSE(env.xdgConfigHome.empty());
  EXPECT_FALSE(env.xdgDataHome.empty());
  ASSERT_FALSE(env.programFiles.empty());
  EXPECT_TRUE(stdfs::is_directory(stdfs::u8path(env.programFiles.front()))) << env.programFiles.front();
}

}  // namespace
}  // namespace korrimo
#endif  // _WIN32
