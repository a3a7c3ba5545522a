/*
 * Checks how the program settles which settings file it uses. GatherLocationFacts collects facts
 * from the environment and the file system, DecideSettingsLocation turns them into a path, a
 * per-user flag and an optional starting file, and SettingsFileToRead and PrepareSettingsFile act
 * on that result. The decision is tested as a table over hand-made facts, so the folders named
 * there need not exist. Gathering and preparing are tested on real temporary folders, with the XDG
 * variables set for one scope at a time.
 */
#include "settings/settings_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/user_folders.h"
#include "settings/settings.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

// Sets an environment variable for one test and puts back what it was.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer
    // hold it after the change. A variable that was not set leaves old_ empty, which differs from
    // one set to an empty text.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    // Without a value in old_ the variable did not exist before, so it is removed; setting it to
    // an empty text would leave a trace for later tests.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would put the old value back a second time, perhaps in the middle of another scope.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // Not owned: the text must outlive the object, as the string literals passed in these tests do.
  const char* name_;
  std::optional<std::string> old_;
};

// Relative to the program's folder: from bin it leads up to the prefix and down to
// share/applications. InstalledPrefix::AddDesktopEntry spells the same file name on its own, so
// the two must be changed together.
constexpr std::string_view kMarker = "../share/applications/org.example.Pelmora.desktop";

// A user's program in the build folder: every case changes what it is about.
LocationFacts BuildFolder() {
  // Left unchanged, these facts give the file beside the program: the folder can be written to and
  // is not install_bindir.
  LocationFacts facts;
  facts.beside_path = "/home/ann/pelmora/build/pelmora.ini";
  facts.install_bindir = "/usr/local/bin";
  facts.folder_writable = true;
  facts.home = "/home/ann";
  return facts;
}

TEST(SettingsLocationTest, DecidesWhereTheFileLives) {
  struct Case {
    const char* what;
    // Edits a fresh copy of BuildFolder's facts, so a case states only what differs from it.
    std::function<void(LocationFacts&)> change;
    std::string path;
    bool per_user;
    // The administrator's file that the user's own is to be copied from; empty when there is none.
    std::string starting_file;
  };
  // The home folder plus .config/pelmora/pelmora.ini, the answer for a per-user file when
  // config_home is empty or not usable.
  const std::string user_file = "/home/ann/.config/pelmora/pelmora.ini";
  const Case cases[] = {
      {"build folder", [](LocationFacts&) {}, "/home/ann/pelmora/build/pelmora.ini", false, ""},
      {"unpacked folder with its file",
       [](LocationFacts& f) {
         f.beside_path = "/home/ann/apps/pelmora/pelmora.ini";
         f.beside_exists = f.beside_writable = true;
       },
       "/home/ann/apps/pelmora/pelmora.ini", false, ""},
      {"read-only folder",
       [](LocationFacts& f) {
         f.beside_path = "/opt/pelmora/pelmora.ini";
         // No file can be created beside the program, so the user's folder is chosen; with no file
         // there either, there is nothing to start from.
         f.folder_writable = false;
       },
       user_file, true, ""},
      {"read-only folder with an administrator's file, writable itself",
       [](LocationFacts& f) {
         f.beside_path = "/opt/pelmora/pelmora.ini";
         f.folder_writable = false;
         // A writable file is not enough when its folder is read-only. It is still not used in
         // place, but becomes the starting file.
         f.beside_exists = f.beside_writable = true;
       },
       user_file, true, "/opt/pelmora/pelmora.ini"},
      {"writable folder, but a file beside that cannot be written",
       [](LocationFacts& f) { f.beside_exists = true; }, user_file, true,
       "/home/ann/pelmora/build/pelmora.ini"},
      {"installation folder run as root",
       [](LocationFacts& f) {
         f.beside_path = "/usr/local/bin/pelmora.ini";
         // The doubled and the trailing slash must not hide that this is the program's folder,
         // /usr/local/bin. The folder still counts as writable here, as it would for root, so the
         // match alone makes the file per-user.
         f.install_bindir = "/usr/local//bin/";
         f.home = "/root";
       },
       "/root/.config/pelmora/pelmora.ini", true, ""},
      {"installed to another prefix, a folder the user owns",
       [](LocationFacts& f) {
         f.beside_path = "/home/ann/.local/bin/pelmora.ini";
         // The folder is writable and is not install_bindir, so this fact alone moves the file to
         // the user's folder.
         f.installed_layout = true;
       },
       user_file, true, ""},
      {"XDG_CONFIG_HOME set",
       [](LocationFacts& f) {
         f.folder_writable = false;
         // Takes the place of .config under the home folder: /home/ann/cfg gives
         // /home/ann/cfg/pelmora/pelmora.ini.
         f.config_home = "/home/ann/cfg";
       },
       "/home/ann/cfg/pelmora/pelmora.ini", true, ""},
      {"XDG_CONFIG_HOME relative, which is not a valid setting",
       [](LocationFacts& f) {
         f.folder_writable = false;
         f.config_home = "cfg";
       },
       user_file, true, ""},
      {"--settings, also for an installed program",
       [](LocationFacts& f) {
         // A path the user chose wins over everything else and is never per-user, even though
         // installed_layout would otherwise make it so.
         f.chosen_path = "/srv/shared.ini";
         f.installed_layout = true;
       },
       "/srv/shared.ini", false, ""},
      {"installed, with an administrator's file in the system configuration folder",
       [](LocationFacts& f) {
         f.installed_layout = true;
         f.system_file = "/etc/xdg/pelmora/pelmora.ini";
       },
       user_file, true, "/etc/xdg/pelmora/pelmora.ini"},
      {"the system configuration folder's file before the one beside the program",
       [](LocationFacts& f) {
         f.beside_path = "/opt/pelmora/pelmora.ini";
         f.folder_writable = false;
         // Both candidates for a starting file are present, so the case settles their order: the
         // system folder's file wins.
         f.beside_exists = true;
         f.system_file = "/etc/xdg/pelmora/pelmora.ini";
       },
       user_file, true, "/etc/xdg/pelmora/pelmora.ini"},
      {"a folder of its own keeps its file whatever the system's",
       [](LocationFacts& f) { f.system_file = "/etc/xdg/pelmora/pelmora.ini"; },
       "/home/ann/pelmora/build/pelmora.ini", false, ""},
      {"no home folder at all",
       [](LocationFacts& f) {
         f.folder_writable = false;
         // With neither a home nor a configuration folder there is no place for a user's file, so
         // the one beside the program is the answer although its folder is read-only.
         f.home.clear();
       },
       "/home/ann/pelmora/build/pelmora.ini", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocationFacts facts = BuildFolder();
    c.change(facts);
    const SettingsLocation location = DecideSettingsLocation(facts);
    EXPECT_EQ(location.path, c.path);
    EXPECT_EQ(location.per_user, c.per_user);
    EXPECT_EQ(location.starting_file, c.starting_file);
  }
}

// An installation made to a temporary prefix, as `cmake --install --prefix` makes one.
class InstalledPrefix {
 public:
  // Makes the share/applications folder but not the desktop entry in it, so that a test can look
  // at the prefix both before and after AddDesktopEntry.
  InstalledPrefix() {
    fs::create_directories(prefix_.Path() / "bin");
    fs::create_directories(prefix_.Path() / "share" / "applications");
    WriteBytes(Bin() + "/pelmora", "");
  }
  std::string Bin() const { return prefix_.File("bin"); }
  // Only a path, bin/pelmora.ini under the prefix; no such file is written.
  std::string Beside() const { return IniPathFor(Bin() + "/pelmora"); }
  void AddDesktopEntry() const {
    WriteBytes(prefix_.File("share/applications/org.example.Pelmora.desktop"), "");
  }
  const fs::path& Path() const { return prefix_.Path(); }

 private:
  TempFolder prefix_;
};

TEST(SettingsLocationTest, RecognisesAnInstallationOnTheFileSystem) {
  InstalledPrefix prefix;
  // A build-time folder that cannot match the prefix, so that the marker alone can make
  // installed_layout true.
  const std::string elsewhere = "/nonexistent/bin";
  EXPECT_FALSE(
      GatherLocationFacts(prefix.Beside(), {}, elsewhere, std::string(kMarker)).installed_layout)
      << "only the program and its folder";

  prefix.AddDesktopEntry();
  const LocationFacts facts =
      GatherLocationFacts(prefix.Beside(), {}, elsewhere, std::string(kMarker));
  EXPECT_TRUE(facts.installed_layout);
  // The folder is writable and the answer still per-user, which shows that the marker outweighs
  // write access.
  EXPECT_TRUE(facts.folder_writable);
  EXPECT_TRUE(DecideSettingsLocation(facts).per_user);

  // The folder set at build time, reached through a link: the program's own path has none.
  fs::create_directory_symlink(prefix.Path() / "bin", prefix.Path() / "linked-bin");
  // The other way round: the marker matches nothing, while the build-time folder is the program's
  // own under another name. Comparing the two paths as plain text would miss it.
  const LocationFacts by_folder = GatherLocationFacts(
      prefix.Beside(), {}, (prefix.Path() / "linked-bin").string(), "no-such-marker");
  EXPECT_FALSE(by_folder.installed_layout);
  EXPECT_TRUE(DecideSettingsLocation(by_folder).per_user);
}

TEST(SettingsLocationTest, FindsTheAdministratorsFileInTheSystemConfigurationFolders) {
  TempFolder system;
  InstalledPrefix prefix;
  const std::string first = system.File("first");
  const std::string second = system.File("second");
  fs::create_directories(second + "/pelmora");
  WriteBytes(second + "/pelmora/pelmora.ini", "[Config]\r\n");
  // The variable is set only while the facts are gathered; the result is taken before config_dirs
  // goes out of scope and puts the old value back.
  const auto found = [&prefix](const std::string& dirs) {
    const ScopedEnvironment config_dirs("XDG_CONFIG_DIRS", dirs);
    return GatherLocationFacts(prefix.Beside(), {}, "/nonexistent/bin", std::string(kMarker))
        .system_file;
  };
  // The first folder that has one, a relative entry passed over.
  EXPECT_EQ(found("relative:" + first + "::" + second), second + "/pelmora/pelmora.ini");
  // Now both folders have a file, so the order in the variable decides. An empty file is enough,
  // since it is looked for and not read.
  fs::create_directories(first + "/pelmora");
  WriteBytes(first + "/pelmora/pelmora.ini", "");
  EXPECT_EQ(found(first + ":" + second), first + "/pelmora/pelmora.ini");
  EXPECT_EQ(found(system.File("none")), "");

  EXPECT_EQ(ConfigDirs(""), std::vector<std::string>{"/etc/xdg"});
  EXPECT_EQ(ConfigDirs("etc:.:"), std::vector<std::string>{"/etc/xdg"}) << "no absolute folder";
  // Absolute entries keep their order and their spelling, trailing slash included; rel is dropped.
  EXPECT_EQ(ConfigDirs("/a:rel:/b/"), (std::vector<std::string>{"/a", "/b/"}));
}

TEST(SettingsLocationTest, ThisProgramInItsBuildFolderKeepsTheFileBesideItself) {
  // access gives 0 when writing is allowed. In a folder that cannot be written to, the per-user
  // file would be the right answer and the checks below would not apply.
  if (::access(fs::path(ProgramIniPath()).parent_path().c_str(), W_OK) != 0) {
    GTEST_SKIP() << "the build folder belongs to another user";
  }
  const SettingsLocation location = ThisProgramsSettingsLocation({});
  EXPECT_EQ(location.path, ProgramIniPath());
  EXPECT_FALSE(location.per_user);
  EXPECT_EQ(ThisProgramsSettingsLocation("/srv/x.ini").path, "/srv/x.ini");
}

fs::perms Permissions(const fs::path& path) {
  // The mask keeps the nine read, write and execute bits, so a set-group-ID bit inherited from the
  // parent folder does not upset a comparison: 02755 becomes 0755.
  return fs::status(path).permissions() & fs::perms::all;
}

TEST(SettingsLocationTest, FirstWriteMakesThePrivateFolder) {
  TempFolder home;
  fs::create_directory(home.Path() / "existing");
  // Set to 0755 outright, so that the check at the end does not depend on the umask of whoever
  // runs the test.
  fs::permissions(home.Path() / "existing", fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
  const ScopedEnvironment config_home("XDG_CONFIG_HOME", home.File("existing/.config"));
  SettingsLocation location;
  location.path = home.File("existing/.config/pelmora/pelmora.ini");
  location.per_user = true;

  // There is no starting file to copy, so no folder is made yet; both missing levels appear with
  // the save below.
  PrepareSettingsFile(location);
  EXPECT_FALSE(fs::exists(home.Path() / "existing/.config")) << "nothing before the first save";

  StoredSettings values;
  values.FaxNr = "08-123456";
  WriteStoredSettings(location.path, values);
  EXPECT_EQ(ReadStoredSettings(location.path).FaxNr, "08-123456");
  EXPECT_EQ(Permissions(home.Path() / "existing"), fs::perms(0755)) << "was there: left alone";
  // Both folders that had to be made are open to the owner only, 0700, whereas the one above them
  // keeps its 0755.
  EXPECT_EQ(Permissions(home.Path() / "existing/.config"), fs::perms::owner_all);
  EXPECT_EQ(Permissions(home.Path() / "existing/.config/pelmora"), fs::perms::owner_all);
}

TEST(SettingsLocationTest, AFileNotPerUserGetsNoFolderMade) {
  TempFolder folder;
  // per_user is not set, which is what separates this from the test above.
  SettingsLocation location;
  location.path = folder.File("missing/pelmora.ini");
  PrepareSettingsFile(location);
  EXPECT_FALSE(fs::exists(folder.Path() / "missing"));
}

TEST(SettingsLocationTest, AnAdministratorsFileStartsTheUsersOnce) {
  TempFolder folder;
  const std::string admin = folder.File("pelmora.ini");
  // The comment line is there to show that the file is copied byte for byte; reading the values
  // and writing them out again would not be sure to keep it.
  const std::string admin_bytes =
      "[Config]\r\nFaxNr=08-999\r\n[Ports]\r\nCOM1=/dev/ttyUSB0\r\n; kept as it is\r\n";
  WriteBytes(admin, admin_bytes);
  // Read-only for everyone, 0444. Were the mode copied along with the bytes, an ordinary user's
  // save further down would be refused.
  fs::permissions(admin, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  SettingsLocation location;
  // Neither home nor the folders below it exist, so the copy needs them made first.
  location.path = folder.File("home/.config/pelmora/pelmora.ini");
  location.per_user = true;
  location.starting_file = admin;

  EXPECT_EQ(SettingsFileToRead(location), admin) << "before the copy, the file it will be";
  PrepareSettingsFile(location);
  EXPECT_EQ(SettingsFileToRead(location), location.path);
  EXPECT_EQ(ReadBytes(location.path), admin_bytes);

  // The copy is the user's to change, though the administrator's file is read-only.
  StoredSettings values = ReadStoredSettings(location.path);
  EXPECT_EQ(values.FaxNr, "08-999");
  values.FaxNr = "08-111";
  WriteStoredSettings(location.path, values);
  // The change went to the user's copy alone.
  EXPECT_EQ(ReadBytes(admin), admin_bytes);

  // Later starts leave the user's file alone.
  PrepareSettingsFile(location);
  // A second copy would have brought back 08-999.
  EXPECT_EQ(ReadStoredSettings(location.path).FaxNr, "08-111");
}

}  // namespace
}  // namespace pelmora
