// Where the settings live on Windows: beside the program when its folder is writable, otherwise in
// the user's roaming application data folder, under Pelmora.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/program_files.h"
#include "platform/user_folders.h"
#include "settings/settings.h"
#include "settings/settings_location.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

TEST(WindowsSettingsLocation, DecidesBesideTheProgramOrInTheApplicationDataFolder) {
  struct Case {
    const char* what;
    bool folder_writable;
    bool beside_exists;
    bool beside_writable;
    std::string expected;
  };
  const std::string beside = "C:\\Tools\\Pelmora\\pelmora.ini";
  const std::string appdata = "C:\\Users\\anna\\AppData\\Roaming";
  const std::string per_user = appdata + "\\Pelmora\\pelmora.ini";
  // The folder decides only while no file is there: the first row has beside_writable false, yet
  // stays beside the program because beside_exists is false too. In the last row the folder is
  // writable but the existing file is not, and that sends the settings to the user's folder.
  const Case cases[] = {
      {"a folder of the user's own", true, false, false, beside},
      {"a file of the user's own", true, true, true, beside},
      {"Program Files: not writable", false, false, false, per_user},
      {"an administrator's file beside the program", true, true, false, per_user},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocationFacts facts;
    facts.beside_path = beside;
    facts.folder_writable = c.folder_writable;
    facts.beside_exists = c.beside_exists;
    facts.beside_writable = c.beside_writable;
    facts.config_home = appdata;
    facts.home = "C:\\Users\\anna";
    // Compared as paths, so a forward slash and a backslash between the same names count as equal.
    EXPECT_EQ(fs::path(DecideSettingsLocation(facts).path), fs::path(c.expected));
  }
}

TEST(WindowsSettingsLocation, TheTestProgramInItsBuildFolderKeepsTheFileBesideItself) {
  const std::string program = RunningProgramPath();
  // With an empty path the expected folder below would be empty too, and the comparison would say
  // nothing about the program's place.
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(fs::path(ProgramIniPath()), fs::path(program).parent_path() / "core_tests_windows.ini");
  EXPECT_EQ(ThisProgramsSettingsLocation(std::nullopt).path, ProgramIniPath());
}

TEST(WindowsSettingsLocation, FoldersComeFromTheSystem) {
  // The three folders are asked for once, before the first check, and each must already exist for
  // the account running the tests.
  for (const std::string& folder : {HomeFolder(), ConfigHome(), DataHome()}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(fs::path(folder).is_absolute());
    EXPECT_TRUE(PathExists(folder));
  }
}

TEST(WindowsSettingsLocation, WriteAccessIsTriedWithoutLeavingAnything) {
  test_support::TempFolder folder;
  EXPECT_TRUE(MayWriteAsUser(folder.Path().string()));
  EXPECT_TRUE(fs::is_empty(folder.Path()));
  const std::string file = folder.File("pelmora.ini");
  // A file that does not exist counts as not writable even though its folder is, so the folder has
  // to be asked about separately.
  EXPECT_FALSE(MayWriteAsUser(file));
  test_support::WriteBytes(file, "[Config]\r\n");
  EXPECT_TRUE(MayWriteAsUser(file));
  // On Windows this sets the file's read-only attribute.
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_FALSE(MayWriteAsUser(file));
  // Write permission is put back because a read-only file can stop the temporary folder from being
  // removed.
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);

  // Neither level exists yet, so one call has to make both the parent and the folder inside it.
  const std::string nested = (folder.Path() / "a" / "b").string();
  MakePrivateFolders(nested);
  EXPECT_TRUE(fs::is_directory(nested));
}

}  // namespace
}  // namespace pelmora
