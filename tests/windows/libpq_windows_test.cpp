// libpq on Windows: the DLL beside the program, loaded the first time a history server is reached,
// and no DLL of the same name from anywhere else (the current folder, PATH). The connection to a
// real server is tried by the whole-program check.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "history/server/libpq.h"
#include "platform/program_files.h"
#include "temp_folder.h"

namespace pelmora::server {
namespace {

using test_support::TempFolder;

TEST(LibpqWindowsTest, LoadsTheDllBesideTheProgram) {
  const Libpq* pq = LoadedLibpq();
  ASSERT_NE(pq, nullptr);
  // Its functions work: a connection string is taken apart without a server.
  char* error = nullptr;
  PQconninfoOption* options = pq->PQconninfoParse("host=kassa port=5433", &error);
  ASSERT_NE(options, nullptr) << (error ? error : "");
  int found = 0;
  for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val != nullptr) ++found;
  }
  EXPECT_EQ(2, found);
  pq->PQconninfoFree(options);
}

TEST(LibpqWindowsTest, TakesNoDllFromTheCurrentFolderAndSaysToReinstall) {
  TempFolder folder;
  // A real DLL under a name that is not beside the program, where the current folder is.
  const std::string self = RunningProgramPath();
  const std::filesystem::path beside = self.substr(0, self.find_last_of(kFolderSeparators) + 1);
  std::filesystem::copy_file(beside / "libpq.dll", folder.Path() / "libpq-planted.dll");
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  Libpq functions;
  std::string why;
  const bool loaded = LoadLibpq("libpq-planted.dll", functions, &why);
  std::filesystem::current_path(was);
  EXPECT_FALSE(loaded);
  EXPECT_NE(why.find("libpq-planted.dll"), std::string::npos) << why;
  EXPECT_NE(why.find("installera om Pelmora"), std::string::npos) << why;
}

}  // namespace
}  // namespace pelmora::server
