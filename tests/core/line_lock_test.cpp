// What a UUCP lock file left by another program says about its holder: each form the serial
// programs write, and what no program writes but a lock folder may still hold.

#include "platform/line_lock.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::TempFolder;
using test_support::WriteBytes;

std::string Binary(std::int32_t number) {
  return std::string(reinterpret_cast<const char*>(&number), sizeof number);
}

TEST(LockFileProcessTest, ANumberOnlyWhereAProgramWroteOne) {
  const struct {
    const char* name;
    std::string bytes;
    bool whole;
    std::optional<pid_t> process;
  } cases[] = {
      {"ten digits and a newline", "      4711\n", true, 4711},
      {"the number, the program and the user", "      4711 minicom anna\n", true, 4711},
      {"no newline", "4711", true, 4711},
      {"the binary form", Binary(4711), true, 4711},
      {"empty", "", true, std::nullopt},
      {"blanks only", "          \n", true, std::nullopt},
      {"words", "garbage\n", true, std::nullopt},
      {"a number run into garbage", "      4711abc\n", true, std::nullopt},
      {"a number run into a dot", "4711.5\n", true, std::nullopt},
      {"a sign", "     -4711\n", true, std::nullopt},
      {"a plus", "     +4711\n", true, std::nullopt},
      {"zero", "         0\n", true, std::nullopt},
      {"the binary form of zero", Binary(0), true, std::nullopt},
      {"the binary form of a negative number", Binary(-5), true, std::nullopt},
      // Taken as a long and cut to a process number it would be 1, init, always alive.
      {"a number past every process", "4294967297\n", true, std::nullopt},
      {"past 2^22", "   4194305\n", true, std::nullopt},
      {"a tab before the number", "\t4711\n", true, std::nullopt},
      {"a number cut off where reading stopped", std::string(62, ' ') + "47", false, std::nullopt},
      {"a whole line in a long file", "      4711\n" + std::string(53, 'x'), false, 4711},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.process, LockFileProcess(c.bytes, c.whole));
  }
}

// A long file whose first bytes hold a number that goes on past what is read names no process;
// the number is not taken from the part read.
TEST(LockFileProcessTest, ALongFileIsJudgedByItsFirstLine) {
  TempFolder folder;
  const std::string device = folder.File("ttyX");
  const std::string lock = folder.File(LockFileName(device));
  const std::string parent = std::to_string(::getppid());

  WriteBytes(lock, std::string(64 - parent.size(), ' ') + parent + "0000\n");
  EXPECT_FALSE(LockFileHolder(folder.Path().string(), device).has_value());

  WriteBytes(lock,
             std::string(10 - parent.size(), ' ') + parent + "\n" + std::string(1 << 20, 'x'));
  const std::optional<LockFileHolding> holder = LockFileHolder(folder.Path().string(), device);
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(::getppid(), holder->pid);
  EXPECT_EQ(lock, holder->path);
}

}  // namespace
}  // namespace pelmora
