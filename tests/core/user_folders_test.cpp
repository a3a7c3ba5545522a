/*
 * Checks how the user's base folders are chosen from a setting and a home folder. The rules are
 * first tried on BaseFolder with plain strings, then on the functions that take both from the
 * environment. The last test compares an empty HOME with an unset one.
 */
#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include <string>

#include "scoped_env.h"

namespace pelmora {
namespace {

using test_support::ScopedEnv;

TEST(UserFoldersTest, BaseFolderFollowsTheBaseDirectoryRules) {
  const struct {
    const char* what;
    const char* variable;
    const char* home;
    // An empty string means that no folder could be determined.
    const char* expected;
  } cases[] = {
      {"absolute setting wins", "/data", "/home/ann", "/data"},
      {"unset: the folder inside the home folder", "", "/home/ann", "/home/ann/.local/share"},
      {"home folder spelled with a final slash", "", "/home/ann/", "/home/ann/.local/share"},
      {"relative setting is not valid and passed over", "data", "/home/ann",
       "/home/ann/.local/share"},
      {"absolute setting needs no home folder", "/data", "", "/data"},
      {"no setting and no home folder: none", "", "", ""},
      {"relative setting and no home folder: none, not the current folder", "data", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BaseFolder(c.variable, c.home, ".local/share"), c.expected);
  }
}

TEST(UserFoldersTest, ConfigAndDataHomeComeFromTheEnvironment) {
  // Stands outside the two blocks, so both combinations of settings below share this home folder.
  const ScopedEnv home("HOME", "/home/anna");
  {
    const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    const ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(HomeFolder(), "/home/anna");
    EXPECT_EQ(ConfigHome(), "/home/anna/.config");
    EXPECT_EQ(DataHome(), "/srv/data");
  }
  {
    const ScopedEnv config("XDG_CONFIG_HOME", "/srv/config");
    // Empty here where the block above has an unset variable: both fall back to the folder inside
    // the home folder.
    const ScopedEnv data("XDG_DATA_HOME", "");
    EXPECT_EQ(ConfigHome(), "/srv/config");
    EXPECT_EQ(DataHome(), "/home/anna/.local/share");
  }
}

// An empty HOME says nothing: the account's home folder is asked, as when HOME is not set.
TEST(UserFoldersTest, AnEmptyHomeIsPassedOver) {
  // The account's home folder differs between machines, so the answer without HOME is recorded and
  // serves as the expected value.
  std::string unset_answer;
  {
    const ScopedEnv home("HOME", nullptr);
    unset_answer = HomeFolder();
  }
  const ScopedEnv home("HOME", "");
  EXPECT_EQ(HomeFolder(), unset_answer);
}

}  // namespace
}  // namespace pelmora
