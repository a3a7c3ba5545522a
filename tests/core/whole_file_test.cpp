/*
 * Checks reading a whole file into a string and replacing a file in one step. Reading must tell a
 * missing file from an unreadable one and keep every byte. Replacing must either put the complete
 * new text in place or report failure, and the folder is listed afterwards to show that nothing
 * extra remains. The last test follows the file mode through a replacement.
 */
#include "platform/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

// Sorted because a directory iterator gives names in no particular order, and the result is
// compared with a fixed list.
std::vector<std::string> Entries(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WholeFileTest, ReadTellsAMissingFileFromOneThatCannotBeRead) {
  TempFolder folder;
  // The explicit length 13 keeps the NUL inside the literal, which would otherwise end the string
  // after "x=a". With the 70000 bytes added the file is 70013 long, more than 64 KiB.
  const std::string bytes = std::string("[A]\r\nx=a\0b\rz\n", 13) + std::string(70000, 'y');
  WriteBytes(folder.File("plain.ini"), bytes);
  fs::create_directory(folder.File("folder"));
  const struct {
    const char* what;
    std::string path;
    FileRead result;
    std::string text;
  } cases[] = {
      {"plain file, every byte as it is", folder.File("plain.ini"), FileRead::kOk, bytes},
      {"no such file", folder.File("none.ini"), FileRead::kMissing, ""},
      {"no such folder", folder.File("none/s.ini"), FileRead::kMissing, ""},
      {"a folder", folder.File("folder"), FileRead::kFailed, ""},
      {"a device, read to its end", "/dev/null", FileRead::kOk, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled beforehand, so the comparison fails if a read appends to the old text or leaves it
    // there on failure.
    std::string text = "left over from before";
    EXPECT_EQ(ReadWholeFile(c.path, text), c.result);
    EXPECT_EQ(text, c.text);
  }
}

TEST(WholeFileTest, ReplacementIsAllOrNothing) {
  const struct {
    const char* what;
    std::function<void(const TempFolder&)> before;
    std::string name;  // of the file replaced, in the folder
    bool replaced;
    std::vector<std::string> entries_after;
  } cases[] = {
      {"new file", [](const TempFolder&) {}, "s.ini", true, {"s.ini"}},
      {"file there",
       [](const TempFolder& f) { WriteBytes(f.File("s.ini"), "old"); },
       "s.ini",
       true,
       {"s.ini"}},
      {"a folder in the file's place",
       [](const TempFolder& f) { fs::create_directory(f.File("s.ini")); },
       "s.ini",
       false,
       {"s.ini"}},
      {"missing folder", [](const TempFolder&) {}, "none/s.ini", false, {}},
  };
  // The umask belongs to the whole process, so the former value is kept and put back after the
  // loop.
  const mode_t umask_before = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    c.before(folder);
    const std::string path = folder.File(c.name);
    const std::optional<std::string> old =
        fs::is_regular_file(path) ? ReadBytes(path) : std::nullopt;
    // The pieces are joined in order and the empty one adds nothing: 5 + 0 + 3 + 2 bytes make the
    // 10 expected below.
    EXPECT_EQ(ReplaceWholeFile(path, {"[A]\r\n", "", "x=1", "\r\n"}), c.replaced);
    if (c.replaced) {
      EXPECT_EQ(ReadBytes(path), "[A]\r\nx=1\r\n");
    } else if (old) {
      EXPECT_EQ(ReadBytes(path), old);
    }
    // In the row with a folder in the way, "s.ini" is that folder, still there; the empty list of
    // the last row also shows that "none" was not created.
    EXPECT_EQ(Entries(folder), c.entries_after) << "no temporary file is left behind";
  }
  ::umask(umask_before);
}

TEST(WholeFileTest, ANewFileGetsTheUsualModeAndAnOldOneKeepsItsOwn) {
  // With this umask a file created with the usual 0666 ends up as 0640, since 027 takes away group
  // write and all rights of others.
  const mode_t umask_before = ::umask(027);
  TempFolder folder;
  const std::string fresh = folder.File("new.ini");
  const std::string kept = folder.File("kept.ini");
  WriteBytes(kept, "old");
  // chmod is not subject to the umask, so the file has exactly 0604. Creating a file with that
  // mode under 027 would give 0600, so the check below also catches a mode that was passed on only
  // at creation.
  ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
  EXPECT_TRUE(ReplaceWholeFile(fresh, {"new"}));
  EXPECT_TRUE(ReplaceWholeFile(kept, {"new"}));
  ::umask(umask_before);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // 07777 drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

}  // namespace
}  // namespace pelmora
