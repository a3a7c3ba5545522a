/*
 * Checks how settings in INI files are read and written, down to the exact bytes left on the disk.
 * Most tests write a small file into a temporary folder, run a call on it and compare the answer
 * or the whole file. The profile functions take the path at each call, while an IniFile given a
 * section and its keys holds the text for a pass, and the two are compared write by write. Some
 * expectations go through ExpectedIniAnswer, which takes the case's name along with the expected
 * text. The Linux part adds permissions, links, locks and killed child processes.
 */
#include "platform/ini_profile.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ini_differences.h"
#include "platform/errors.h"
#include "platform/ini_file.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

using test_support::ExpectedIniAnswer;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

#ifndef _WIN32
// Tells whether a file was replaced or left alone: a new file put in its place has another inode.
// If stat fails, the failure is recorded and the zero from the empty structure comes back, so the
// calling test goes on.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}
#endif

// ---------------------------------------------------------------------------------------------
// Reading

const std::string kLong(3000, 'x');

// One file holding every case the reader must tell apart. The byte-order mark directly in front
// of the first section header proves that the mark is skipped.
const std::string kCrafted = std::string(
                                 "\xEF\xBB\xBF[Main]\r\n"
                                 "Plain=hello\r\n"
                                 "  Spaced \t=\t  two  words \t\r\n"
                                 "Eq=b=c\n"  // LF alone
                                 "Eq2==x\r"  // CR alone
                                 "NoEquals\r\n"
                                 "Empty=\r\n"
                                 "Blanks=   \r\n"
                                 "DQ=\"  quoted  \"\r\n"
                                 "SQ='single'\r\n"
                                 "EmptyQ=\"\"\r\n"
                                 "OneSided=\"abc\r\n"
                                 "Mixed=\"abc'\r\n"
                                 "Middle=a\"b\"c\r\n"
                                 "\"QKey\"=quoted name\r\n"
                                 "Dup=first\r\n"
                                 "dup=second\r\n"
                                 ";Commented=yes\r\n"
                                 "  ;Indented=yes\r\n"
                                 "Hash=#not a comment ;nor this\r\n"
                                 "Nul=ab") +
                             std::string(1, '\0') +
                             "cd\r\n"
                             "AfterNul=fine\r\n"
                             "High\xE9=caf\xE9\r\n"
                             "\r\n"
                             " \t \r\n"
                             "Long=" +
                             kLong +
                             "\r\n"
                             "[ Second ]\r\n"
                             "Key=second\r\n"
                             "\t [Two  Words]\r\n"
                             "Key=two words\r\n"
                             "[Sec]tion] junk\r\n"
                             "Key=sec\r\n"
                             "[NoClose  \r\n"
                             "Key=no close\r\n"
                             "[]\r\n"
                             "Key=empty name\r\n"
                             "[MAIN]\r\n"
                             "Plain=second occurrence\r\n"
                             "OnlyInSecond=x\r\n"
                             "[Last]\r\n"
                             "Key=no line end";

// One read of the crafted file. `what` is shown in the trace and also passed to ExpectedIniAnswer,
// so it is more than a label. `buffer_size` counts the end mark too: with 3, \"hello\" comes back
// as \"he\", and with 0 or 1 nothing fits.
struct ReadCase {
  const char* what;
  std::string section;
  std::string key;
  std::string fallback;
  std::string expected;
  std::size_t buffer_size = 2048;
};

// The fallback is mostly \"d\", which is no value in the crafted file, so a default cannot be
// mistaken for a value found. The table has to stay below kLong, since it takes a piece of that
// string while the file's globals are set up in order: 3000 characters cut to 2047.
const ReadCase kReadCases[] = {
    {"plain value", "Main", "Plain", "d", "hello"},
    {"names without regard to case, blanks ignored", "  mAIN ", " PLAIN  ", "d", "hello"},
    {"tab around a passed name counts", "\tMain", "Plain", "d", "d"},
    {"blanks and tabs around key and value", "Main", "Spaced", "d", "two  words"},
    {"first '=' splits", "Main", "Eq", "d", "b=c"},
    {"value may start with '='", "Main", "Eq2", "d", "=x"},
    {"line without '=' is no value", "Main", "NoEquals", "d", "d"},
    {"Key= is empty, not absent", "Main", "Empty", "d", ""},
    {"Key= with blanks is empty", "Main", "Blanks", "d", ""},
    {"double quotes removed, inside kept", "Main", "DQ", "d", "  quoted  "},
    {"single quotes removed", "Main", "SQ", "d", "single"},
    {"empty quotes", "Main", "EmptyQ", "d", ""},
    {"one-sided quote stays", "Main", "OneSided", "d", "\"abc"},
    {"mismatched quotes stay", "Main", "Mixed", "d", "\"abc'"},
    {"quotes in the middle stay", "Main", "Middle", "d", "a\"b\"c"},
    {"quotes in a key are ordinary", "Main", "\"QKey\"", "d", "quoted name"},
    {"first duplicate key wins", "Main", "DUP", "d", "first"},
    {"comment line is no key", "Main", ";Commented", "d", "d"},
    {"comment line hides its key", "Main", "Commented", "d", "d"},
    {"indented comment", "Main", "Indented", "d", "d"},
    {"'#' and ';' after a value belong to it", "Main", "Hash", "d", "#not a comment ;nor this"},
    {"NUL ends the value", "Main", "Nul", "d", "ab"},
    {"line after a NUL unaffected", "Main", "AfterNul", "d", "fine"},
    {"high bytes in names and values", "Main", "HIGH\xE9", "d", "caf\xE9"},
    {"absent key", "Main", "Missing", "d", "d"},
    {"absent section", "Nowhere", "Plain", "d", "d"},
    {"long value cut to buffer size - 1", "Main", "Long", "d", kLong.substr(0, 2047)},
    {"small buffer", "Main", "Plain", "d", "he", 3},
    {"default cut the same way", "Main", "Missing", "default", "def", 4},
    {"no room at all: a buffer of size 0", "Main", "Plain", "d", "", 0},
    {"a buffer of size 1 holds only the end", "Main", "Plain", "d", "", 1},
    {"nor the default in a buffer of size 0", "Main", "Missing", "default", "", 0},
    {"default loses trailing spaces only", "Main", "Missing", " dflt\t  ", " dflt\t"},
    {"blanks just inside brackets", "second", "key", "d", "second"},
    {"blanks inside a section name count", "Two Words", "Key", "d", "d"},
    {"section name with inner blanks", "two  words", "Key", "d", "two words"},
    {"section name ends at first ']'", "Sec", "Key", "d", "sec"},
    {"section line without ']'", "NoClose", "Key", "d", "no close"},
    {"empty section name", "", "Key", "d", "empty name"},
    {"only the first occurrence of a section", "Main", "OnlyInSecond", "d", "d"},
    {"last line without line end", "Last", "Key", "d", "no line end"},
};

// The file is written once and shared by the whole table, so a line added to it for one case can
// change the answer of another, for example by coming first under the same key.
TEST(IniProfileRead, CraftedFile) {
  TempFolder folder;
  const std::string path = folder.File("crafted.ini");
  WriteBytes(path, kCrafted);
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadProfileString(c.section, c.key, c.fallback, c.buffer_size, path),
              ExpectedIniAnswer(c.what, c.expected));
  }
}

// The empty section name does not reach lines above the first header, though it does find a
// section written as `[]` in the crafted file. Nor do such lines fall to the first section that
// follows.
TEST(IniProfileRead, LinesBeforeTheFirstSectionCannotBeRead) {
  TempFolder folder;
  const std::string path = folder.File("orphans.ini");
  WriteBytes(path, "Orphan=lost\r\n[A]\r\nKey=found\r\n");
  EXPECT_EQ(ReadProfileString("", "Orphan", "d", 2048, path),
            ExpectedIniAnswer("lines before the first section", "d"));
  EXPECT_EQ(ReadProfileString("A", "Orphan", "d", 2048, path), "d");
  EXPECT_EQ(ReadProfileString("A", "Key", "d", 2048, path), "found");
}

TEST(IniProfileRead, MissingFileGivesDefaultAndChangesAreSeenAtOnce) {
  TempFolder folder;
  const std::string path = folder.File("later.ini");
  // With no file the default still goes through the usual trimming of trailing spaces.
  EXPECT_EQ(ReadProfileString("A", "Key", "dflt  ", 2048, path), "dflt");

  WriteBytes(path, "[A]\r\nKey=one\r\n");
  EXPECT_EQ(ReadProfileString("A", "Key", "d", 2048, path), "one");
  // Both versions have the same length, so a remembered copy checked by file size alone would
  // still answer \"one\" here.
  WriteBytes(path, "[A]\r\nKey=two\r\n");
  EXPECT_EQ(ReadProfileString("A", "Key", "d", 2048, path), "two");
}

// ---------------------------------------------------------------------------------------------
// Writing

struct WriteCase {
  // Names the case in the trace and is handed to ExpectedIniAnswer with the expected bytes.
  const char* what;
  std::optional<std::string> before;  // nullopt: no file
  std::string section;
  std::string key;
  std::string value;
  // The whole file after the write, so a stray change anywhere in it fails the case.
  std::string after;
};

// For an existing key, all from behind the '=' to the line end is replaced and the rest stays: `
// comport =  3  ` becomes `  comport =7`. A line that is added ends in CR LF even in a file that
// uses LF alone, while other lines keep their ends. The text with a NUL is given its length, 13,
// because a plain literal would stop at the NUL after `x=a`.
const WriteCase kWriteCases[] = {
    {"new file; names trimmed, value exact", std::nullopt, "  Sec ", " Key  ", " v\xE9 ",
     "[Sec]\r\nKey= v\xE9 \r\n"},
    {"empty value", std::nullopt, "A", "K", "", "[A]\r\nK=\r\n"},
    {"existing key: only its value changes", "; top\r\n[Config]\n  comport =  3  \r\nOther=x\r\n",
     "config", "ComPort", "7", "; top\r\n[Config]\n  comport =7\r\nOther=x\r\n"},
    {"existing key: NUL and CR line ends kept", std::string("[A]\rx=a\0b\rz=1", 13), "A", "X", "c",
     "[A]\rx=c\rz=1"},
    {"new key after trailing comment, before blank line and next section",
     "[A]\r\nx=1\r\n; note\r\n\r\n[B]\r\ny=2\r\n", "A", "z", "3",
     "[A]\r\nx=1\r\n; note\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
    {"new key into a section with only a header", "[A]\n\n[B]\n", "a", "k", "v",
     "[A]\nk=v\r\n\n[B]\n"},
    {"new key after an unended last line", "[A]\r\nx=1", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
    {"commented key does not count", "[A]\r\n;k=old\r\n", "A", "k", "new",
     "[A]\r\n;k=old\r\nk=new\r\n"},
    {"key line without '=' replaced", "[A]\r\n  K \t\r\nB=1\r\n", "A", "k", "v",
     "[A]\r\nk=v\r\nB=1\r\n"},
    {"real key preferred over a line without '='", "[A]\r\nk\r\nk=1\r\n", "A", "k", "2",
     "[A]\r\nk\r\nk=2\r\n"},
    {"key before the first section does not count", "k=0\r\n[A]\r\n", "A", "k", "1",
     "k=0\r\n[A]\r\nk=1\r\n"},
    {"new section at end, line end added", "[A]\r\nx=1", "B", "y", "2",
     "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
    {"new section at end, no blank line", "[A]\nx=1\n\n", "B", "y", "2",
     "[A]\nx=1\n\n[B]\r\ny=2\r\n"},
    {"first occurrence of a section gets the write", "[A]\r\nx=1\r\n[B]\r\n[a]\r\ny=2\r\n", "A",
     "y", "3", "[A]\r\nx=1\r\ny=3\r\n[B]\r\n[a]\r\ny=2\r\n"},
    {"byte-order mark kept", "\xEF\xBB\xBF[A]\r\nx=1\r\n", "A", "x", "2",
     "\xEF\xBB\xBF[A]\r\nx=2\r\n"},
};

// Each case gets its own folder, so the count of entries at the end sees only what this one write
// left behind.
TEST(IniProfileWrite, ExactBytes) {
  for (const auto& c : kWriteCases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string path = folder.File("w.ini");
    // Without earlier bytes the file does not exist, and the write has to create it.
    if (c.before) WriteBytes(path, *c.before);
    EXPECT_TRUE(WriteProfileString(c.section, c.key, c.value, path));
    EXPECT_EQ(ReadBytes(path), ExpectedIniAnswer(c.what, c.after));
    // Nothing but the settings file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
  }
}

TEST(IniProfileWrite, ALineBreakOrNulCannotBeStoredAndIsRefused) {
  TempFolder folder;
  const std::string path = folder.File("break.ini");
  const std::string before = "[Config]\r\nFaxNr=1\r\n";
  WriteBytes(path, before);
  // Section, key and value are each tried with a forbidden character. The first value shows what
  // is at stake: stored as it stands, it would end its line early and add a Ports section with a
  // key of its own. The value with a NUL is written as two literals, since `\01` in one would be
  // read as a single octal character; its 4 bytes are 0, 8, NUL and 1.
  const struct {
    std::string section, key, value;
  } cases[] = {
      {"Config", "FaxNr", "08\r\n[Ports]\r\nCOM1=/tmp/x"},
      {"Config", "FaxNr", "08\n1"},
      {"Config", "FaxNr", "08\r1"},
      {"Config", "FaxNr",
       std::string("08\0"
                   "1",
                   4)},
      {"Con\nfig", "FaxNr", "1"},
      {"Config", "Fax\r\nNr", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_FALSE(WriteProfileString(c.section, c.key, c.value, path));
    EXPECT_EQ(ReadBytes(path), before);
  }
}

TEST(IniProfileWrite, KeysAddedOneByOneStayInWriteOrder) {
  TempFolder folder;
  const std::string path = folder.File("order.ini");
  WriteBytes(path, "[Other]\r\na=1\r\n");
  // The first of these writes creates section S at the end of the file, and the next two find it
  // and go below the key before them.
  for (const char* key : {"k1", "k2", "k3"}) ASSERT_TRUE(WriteProfileString("S", key, "v", path));
  // Goes to the end of its own section, which now lies in front of S, and not to the end of the
  // file.
  ASSERT_TRUE(WriteProfileString("Other", "b", "2", path));
  EXPECT_EQ(ReadBytes(path), "[Other]\r\na=1\r\nb=2\r\n[S]\r\nk1=v\r\nk2=v\r\nk3=v\r\n");
}

// Writing keeps the blanks and reading drops them, so a value does not come back as it was given.
// A value of blanks alone reads as empty, not as the default, because its key is there.
TEST(IniProfileWrite, ValueBlanksAreStoredButStrippedOnRead) {
  TempFolder folder;
  const std::string path = folder.File("blanks.ini");
  ASSERT_TRUE(WriteProfileString("A", "One", "5 ", path));
  ASSERT_TRUE(WriteProfileString("A", "Two", "  ", path));
  EXPECT_EQ(ReadBytes(path),
            ExpectedIniAnswer("blanks of a written value", "[A]\r\nOne=5 \r\nTwo=  \r\n"));
  EXPECT_EQ(ReadProfileString("A", "One", "d", 2048, path), "5");
  EXPECT_EQ(ReadProfileString("A", "Two", "d", 2048, path), "");
}

// File permissions, inodes and links are Linux fixtures; Windows keeps such things itself.
#ifndef _WIN32
TEST(IniProfileWrite, SameValueLeavesFileUntouchedAndChangeKeepsPermissions) {
  TempFolder folder;
  const std::string path = folder.File("keep.ini");
  WriteBytes(path, "[A]\r\nx = same\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // Noted before any write, as the mark of the original file.
  const ino_t before = InodeOf(path);

  // The names differ in case only, and the value equals the bytes behind the '=', its leading
  // blank included, so there is nothing to store.
  ASSERT_TRUE(WriteProfileString("a", "X", " same", path));
  EXPECT_EQ(InodeOf(path), before) << "an unchanged value must not rewrite the file";

  ASSERT_TRUE(WriteProfileString("a", "X", "other", path));
  EXPECT_NE(InodeOf(path), before) << "a change replaces the file as a whole";
  // The blank in front of '=' belongs to the part that is kept; the one behind it goes with the
  // old value.
  EXPECT_EQ(ReadBytes(path), "[A]\r\nx =other\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type from st_mode and leaves the permission bits. As the inode is a
  // new one, they had to be carried over to it.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The stored value is compared as the reader sees it before unquoting: without the blanks and
// tabs around it, and with case. On a read-only file an unchanged value still succeeds.
TEST(IniProfileWrite, StoredValueIsLeftAloneEvenOnAReadOnlyFile) {
  // `unchanged` is also the result expected of the write: true when there is nothing to store,
  // false when a change is refused. A key line without '=' holds no value, so even an empty one
  // counts as a change, as does a key that is absent.
  const struct {
    const char* before;
    const char* value;
    bool unchanged;
  } cases[] = {
      {"[Config]\r\nComPort = 1\r\n", "1", true},
      {"[Config]\r\nComPort\t=\t1\t\r\n", "1", true},
      {"[Config]\r\nComPort = 1\r\n", " 1", true},  // the bytes after '=' as they stand
      {"[Config]\r\nComPort = \"1\"\r\n", "\"1\"", true},
      {"[Config]\r\nComPort = \"1\"\r\n", "1", false},  // reads the same, stored differently
      {"[Config]\r\nComPort=abc\r\n", "ABC", false},
      {"[Config]\r\nComPort=1\r\n", "1 ", false},
      {"[Config]\r\nComPort\r\n", "", false},
      {"[Config]\r\n", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before + std::string(" <- ") + c.value);
    TempFolder folder;
    const std::string path = folder.File("ro.ini");
    WriteBytes(path, c.before);
    // Only the file is locked, not its folder. Putting a new file in its place would be allowed by
    // the folder, so the refusal has to come from the file's own mode.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(WriteProfileString("config", "comport", c.value, path), c.unchanged);
    // Holds for both outcomes: a refused write leaves the bytes alone just as an unneeded one
    // does.
    EXPECT_EQ(ReadBytes(path), c.before);
  }
}

// A dialog's OK without changes on a read-only settings file, its values spelled differently in
// the file than the program writes them.
TEST(IniFileWrite, UnchangedSettingsPassSucceedsOnAReadOnlyFile) {
  TempFolder folder;
  const std::string path = folder.File("ro.ini");
  // Differs from the written form in the case of names, in blanks around '=' and in blanks at line
  // ends, none of which makes a value count as changed.
  const std::string before =
      "[config]\r\ncomport = 1\r\nWaitTime=1\r\nFaxNr = 08 123 \r\nNrTBilReg=0771252525\r\n"
      "AutoHangUp =0\r\nAutoHangUpSek= 30\r\n";
  WriteBytes(path, before);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const std::array<std::string_view, 6> keys = {"ComPort",   "WaitTime",   "FaxNr",
                                                "NrTBilReg", "AutoHangUp", "AutoHangUpSek"};
  const IniFile ini(path, "Config", keys);
  // A refused write raises IniWriteError, so a single value taken for a change would show here.
  // The false is written as 0 and so matches `AutoHangUp =0`.
  EXPECT_NO_THROW({
    ini.WriteInteger("Config", "ComPort", 1);
    ini.WriteInteger("Config", "WaitTime", 1);
    ini.WriteString("Config", "FaxNr", "08 123");
    ini.WriteString("Config", "NrTBilReg", "0771252525");
    ini.WriteBool("Config", "AutoHangUp", false);
    ini.WriteString("Config", "AutoHangUpSek", "30");
  });
  EXPECT_EQ(ReadBytes(path), before);
}

// The change has to be made at the link's target. A new file put at the link's own path would turn
// the link into an ordinary file and leave the real settings as they were.
TEST(IniProfileWrite, SymbolicLinkStaysALink) {
  TempFolder folder;
  const std::string real = folder.File("real.ini");
  const std::string link = folder.File("link.ini");
  WriteBytes(real, "[A]\r\nx=1\r\n");
  fs::create_symlink(real, link);

  ASSERT_TRUE(WriteProfileString("A", "x", "2", link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), "[A]\r\nx=2\r\n");
}

#endif  // _WIN32

// ---------------------------------------------------------------------------------------------
// The typed file object

TEST(IniFileRead, TypedReads) {
  TempFolder folder;
  const std::string path = folder.File("typed.ini");
  WriteBytes(path, "[S]\r\nHex=$10\r\nNeg= -5 \r\nText=abc\r\nEmpty=\r\nTwo=2\r\nZero=0\r\nLong=" +
                       kLong + "\r\n");
  const IniFile ini(path);

  // The typed reader works with a limit of 2048 including the end mark, so 2047 of the 3000
  // characters come back.
  EXPECT_EQ(ini.ReadString("S", "Long", "d"), kLong.substr(0, 2047));

  struct IntCase {
    const char* key;
    std::int32_t fallback;
    std::int32_t expected;
  };
  // `$` marks a hexadecimal number, so `$10` is 16. A value that is empty or no number gives the
  // fallback, just as an absent key does.
  const IntCase int_cases[] = {
      {"Hex", 9, 16}, {"Neg", 9, -5}, {"Text", 9, 9}, {"Empty", 9, 9}, {"Absent", 9, 9},
  };
  for (const auto& c : int_cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadInteger("S", c.key, c.fallback), c.expected);
  }

  struct BoolCase {
    const char* key;
    bool fallback;
    bool expected;
  };
  // A number other than 0 is true, as 2 shows. Text that is no number and an absent key are tried
  // with both fallbacks, so an answer that ignored the fallback would fail one of the two.
  const BoolCase bool_cases[] = {
      {"Two", false, true},   {"Zero", true, false},  {"Text", true, true},
      {"Text", false, false}, {"Absent", true, true}, {"Absent", false, false},
  };
  for (const auto& c : bool_cases) {
    SCOPED_TRACE(std::string(c.key) + (c.fallback ? " fallback true" : " fallback false"));
    EXPECT_EQ(ini.ReadBool("S", c.key, c.fallback), c.expected);
  }
}

TEST(IniFileWrite, TypedWrites) {
  TempFolder folder;
  const std::string path = folder.File("typed.ini");
  const IniFile ini(path);
  // The smallest 32-bit number, written as a difference because 2147483648 does not fit an int
  // before the minus sign is applied.
  ini.WriteInteger("S", "Neg", -2147483647 - 1);
  ini.WriteBool("S", "Yes", true);
  ini.WriteBool("S", "No", false);
  ini.WriteString("S", "Text", " t ");
  EXPECT_EQ(
      ReadBytes(path),
      ExpectedIniAnswer("typed writes", "[S]\r\nNeg=-2147483648\r\nYes=1\r\nNo=0\r\nText= t \r\n"));
}

// Holding the text for a pass is this layer's own; Windows' functions read the file at each call.
#ifndef _WIN32
// A pass reads the file once: what another program writes meanwhile is seen by the next pass.
TEST(IniFileRead, APassReadsTheFileOnceAndTheNextPassAfresh) {
  TempFolder folder;
  const std::string path = folder.File("pass.ini");
  WriteBytes(path, "[Config]\r\nComPort=1\r\nFaxNr=1\r\n");
  const std::array<std::string_view, 2> keys = {"ComPort", "FaxNr"};
  const IniFile pass(path, "Config", keys);
  EXPECT_EQ(pass.ReadInteger("Config", "ComPort", 0), 1);
  // Changes both values and adds a section behind the back of the pass, which has already answered
  // a read.
  WriteBytes(path, "[Config]\r\nComPort=2\r\nFaxNr=2\r\n[Ports]\r\nCOM1=x\r\n");
  EXPECT_EQ(pass.ReadString("Config", "FaxNr", ""), "1");
  // The held text answers for the other sections too, not only for the one named when the pass was
  // made; otherwise the new Ports section would be seen here.
  EXPECT_EQ(pass.ReadString("Ports", "COM1", "none"), "none");
  const IniFile next(path, "Config", keys);
  EXPECT_EQ(next.ReadString("Config", "FaxNr", ""), "2");
  EXPECT_EQ(next.ReadString("Ports", "COM1", "none"), "x");
}

#endif  // _WIN32

// A pass keeps its text in step with each write, so its later writes land where separate writes,
// each reading the file afresh, would put them.
TEST(IniFileWrite, WritesOfOnePassMatchSeparateWrites) {
  const std::array<std::string_view, 4> keys = {"ComPort", "FaxNr", "AutoHangUp", "WaitTime"};
  using Write = std::tuple<std::string, std::string, std::string>;
  // The order is part of the test. Keys come again after other lines were added, so a pass with
  // stale positions would write in the wrong place. `08 12` follows ` 08 12 ` and counts as
  // already stored, so the blanks stay. AutoHangUp is emptied and then set under another spelling,
  // and two sections outside Config are written in between.
  const std::vector<Write> writes = {
      {"Config", "ComPort", "2"},   {"Config", "FaxNr", " 08 12 "},
      {"Config", "ComPort", "4"},   {"Config", "AutoHangUp", "1"},
      {"Ports", "COM1", "/dev/x"},  {"Config", "WaitTime", "3"},
      {"Config", "FaxNr", "08 12"}, {"Other", "k", "v"},
      {"Config", "AutoHangUp", ""}, {"config", "AUTOHANGUP", "0"},
  };
  // Starting files that make finding the right place hard: none at all, an empty one, a last line
  // without its end, a mark in front of the first header, a commented key, a key without '=', and
  // duplicate keys and sections.
  const std::optional<std::string> starts[] = {
      std::nullopt,
      "",
      "[Config]",
      "[Config]\r\nComPort=3",
      "[Ports]\r\nCOM1=x",
      "\xEF\xBB\xBF[Ports]\r\n[Config]\r\nAutoHangUp=1\r\nComPort = 1\r\n",
      "; top\r\n[config]\nFaxNr = 1 \n  waittime\n;AutoHangUp=1\n\n[Ports]\nCOM1=/dev/y\n",
      "[Config]\rComPort=1\rComPort=2\r[Ports]\r[CONFIG]\rFaxNr=9\r",
      std::string("[Config]\r\nFaxNr=a\0b\r\nWaitTime\r\n", 29),
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.value_or("(no file)"));
    TempFolder folder;
    const std::string one_pass = folder.File("pass.ini");
    const std::string separate = folder.File("separate.ini");
    if (start) {
      WriteBytes(one_pass, *start);
      WriteBytes(separate, *start);
    }
    // Made once for all the writes below, also when the file does not exist yet.
    const IniFile pass(one_pass, "Config", keys);
    for (const auto& [section, key, value] : writes) {
      pass.WriteString(section, key, value);
      ASSERT_TRUE(WriteProfileString(section, key, value, separate));
      // Compared after each write and not only at the end, so the first write that goes astray is
      // the one named.
      ASSERT_EQ(ReadBytes(one_pass), ReadBytes(separate)) << key << "=" << value;
      EXPECT_EQ(pass.ReadString(section, key, "d"),
                ReadProfileString(section, key, "d", 2048, separate));
    }
  }
}

// Crashes and refusals need child processes and file permissions: Linux fixtures.
#ifndef _WIN32
// ---------------------------------------------------------------------------------------------
// Crashes

// Names in the folder other than the settings file itself.
std::vector<std::string> OtherEntries(const TempFolder& folder, const std::string& keep) {
  // Gives names and not a count, so a failed comparison prints what was left behind. The order is
  // that of the directory and not fixed.
  std::vector<std::string> others;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    if (entry.path().filename() != keep) others.push_back(entry.path().filename().string());
  }
  return others;
}

// A temporary file whose writer is gone is removed by the next write; one whose writer still
// holds it is left alone.
TEST(IniProfileWrite, LeftoversOfDeadWritersAreRemovedByTheNextWrite) {
  TempFolder folder;
  const std::string path = folder.File("s.ini");
  WriteBytes(path, "[A]\r\nx=1\r\n");
  // Both leftovers carry the same first number, so it is the lock and not the name that tells a
  // dead writer's file from a live one's.
  const std::string dead = path + ".tmp-999999-0";
  const std::string live = path + ".tmp-999999-1";
  // Begins like a temporary file but lacks the two numbers, so the clean-up must pass it by.
  const std::string unrelated = path + ".tmp-notes";
  for (const std::string& file : {dead, live, unrelated}) WriteBytes(file, "[A]\r\nx=0\r\n");
  // A flock belongs to the opening and not to the process, so the writer, opening the same file
  // again within this process, finds it held as if by someone else.
  const int holder = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  ASSERT_TRUE(WriteProfileString("A", "x", "2", path));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(unrelated));
  ::close(holder);
  // The lock went with the closed descriptor, so the file now counts as abandoned. The value
  // differs from the stored one, since an unchanged value would leave the file alone.
  ASSERT_TRUE(WriteProfileString("A", "x", "3", path));
  EXPECT_FALSE(fs::exists(live));
  EXPECT_EQ(ReadBytes(path), "[A]\r\nx=3\r\n");
}

// A process writing settings in a loop is killed at random moments: the file is always one whole
// version, and after the next write nothing else is left in the folder.
TEST(IniProfileWrite, KilledWriterLeavesAWholeFileAndNoTemporaryFile) {
  TempFolder folder;
  const std::string path = folder.File("pelmora.ini");
  // Very different lengths, so that a mixture or a file cut short equals neither version.
  const std::array<std::string, 2> faxes = {"1", std::string(3000, '7')};
  auto version = [&](const std::string& fax) {
    return "[Config]\r\nComPort=1\r\nFaxNr=" + fax + "\r\n";
  };
  WriteBytes(path, version(faxes[0]));
  // The seed is fixed, so the pauses repeat from run to run, though where in a write the kill
  // lands still varies.
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> pause_us(0, 3000);
  for (int round = 0; round < 60; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child has to end inside this block; otherwise it would go on with the parent's rounds
    // and the tests after them.
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The values alternate, so each write after the first is a real change and the kill is
      // likely to land in one. The loop is bounded, so a child that is not killed still ends.
      for (unsigned i = 0; i < 100000; ++i)
        WriteProfileString("Config", "FaxNr", faxes[i % 2], path);
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(pause_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    // Only once the child is reaped is it certain that nothing more will be written, so the file
    // is read after this.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::optional<std::string> now = ReadBytes(path);
    ASSERT_TRUE(now == version(faxes[0]) || now == version(faxes[1])) << "round " << round;
  }
  // Another key is changed, so this is a real write whichever fax number the last child left, and
  // it clears away what the killed ones dropped.
  ASSERT_TRUE(WriteProfileString("Config", "ComPort", "2", path));
  EXPECT_EQ(OtherEntries(folder, "pelmora.ini"), std::vector<std::string>());
}

// What stands in the way of the write: no folder to put the file in, a file that may not be
// changed, or a folder that takes no new entries.
enum class Refusal { kMissingFolder, kReadOnlyFile, kReadOnlyFolder };

// Holds no state of its own and only carries the kind of refusal to the test.
class IniFileRefusedWrite : public testing::TestWithParam<Refusal> {};

TEST_P(IniFileRefusedWrite, RaisesAndChangesNothing) {
  const Refusal refusal = GetParam();
  // Only the read-only folder is skipped for root. The read-only file is not, so that refusal has
  // to hold for root as well.
  if (refusal == Refusal::kReadOnlyFolder && ::geteuid() == 0) {
    GTEST_SKIP() << "running as root, which may write into any folder: a read-only folder "
                    "cannot refuse the write here";
  }
  TempFolder folder;
  const std::string path =
      folder.File(refusal == Refusal::kMissingFolder ? "missing/s.ini" : "s.ini");
  const IniFile ini(path);

  // Stays empty when the folder is missing, which matches what ReadBytes gives for an absent file
  // further down.
  std::optional<std::string> before;
  if (refusal != Refusal::kMissingFolder) {
    // Written while nothing is locked yet, through the same object that is refused later, so the
    // failure comes after a write that worked.
    ini.WriteString("Config", "First", "1");
    before = ReadBytes(path);
    ASSERT_EQ(before, "[Config]\r\nFirst=1\r\n");
    const bool file = refusal == Refusal::kReadOnlyFile;
    const std::string locked = file ? path : folder.Path().string();
    // The folder keeps its read and search bits with 0555, so its entries can still be listed and
    // the file read for the checks at the end.
    ASSERT_EQ(::chmod(locked.c_str(), file ? 0444 : 0555), 0);
  }

  // Caught by hand because the text of the error is checked as well as its type.
  try {
    ini.WriteString("Config", "Second", "2");
    ADD_FAILURE() << "no error raised";
  } catch (const IniWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
  EXPECT_EQ(ReadBytes(path), before) << "the earlier key stays, nothing else changes";
  const auto entries =
      std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator());
  // With the folder missing the count is 0, which also shows that the refused write did not create
  // `missing`.
  EXPECT_EQ(entries, before ? 1 : 0) << "no temporary file left behind";
}

INSTANTIATE_TEST_SUITE_P(IniRefusal, IniFileRefusedWrite,
                         testing::Values(Refusal::kMissingFolder, Refusal::kReadOnlyFile,
                                         Refusal::kReadOnlyFolder),
                         [](const testing::TestParamInfo<Refusal>& param_info) {
                           // These become part of the test names, so each has to be unique and
                           // made of letters, digits or underscores.
                           switch (param_info.param) {
                             case Refusal::kMissingFolder:
                               return "MissingFolder";
                             case Refusal::kReadOnlyFile:
                               return "ReadOnlyFile";
                             case Refusal::kReadOnlyFolder:
                               return "ReadOnlyFolder";
                           }
                           // Reached by none of the three values, but the function needs a result
                           // on this path too, as an enum variable can hold other numbers.
                           return "Unknown";
                         });

#endif  // _WIN32

}  // namespace
}  // namespace pelmora
