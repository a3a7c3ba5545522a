#include "line/modem_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "as_nobody.h"
#include "line_holder_cases.h"
#include "modem_pty.h"
#include "other_program.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::HdbLock;
using test_support::ModemPty;
using test_support::OtherProgram;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

// The older binary form of a lock file: the number as the machine's own int.
std::string BinaryLock(pid_t pid) {
  const std::int32_t number = pid;
  return std::string(reinterpret_cast<const char*>(&number), sizeof number);
}

// A pseudo-terminal as the modem and a lock folder of the test's own.
class ModemLineTest : public testing::Test {
 protected:
  std::string LockPath() const { return lock_folder_ + "/" + LockFileName(pty_.SlavePath()); }

  ModemPty pty_;
  TempFolder folder_;
  std::string lock_folder_ = MadeFolder(folder_.File("lock"));

 private:
  static std::string MadeFolder(const std::string& path) {
    std::filesystem::create_directory(path);
    return path;
  }
};

TEST_F(ModemLineTest, TakingTheLineAsOtherProgramsLeaveIt) {
  OtherProgram other("modemprogram");
  const struct {
    const char* name;
    std::optional<std::string> lock;  // what the lock file holds before; nothing for none
    const char* refusal;              // empty when the line is taken
    bool locked;                      // taken with a lock file of ours
  } cases[] = {
      {"a free line", std::nullopt, "", true},
      {"a living program's lock", HdbLock(other.Pid()),
       "Porten anv\xE4nds av ett annat program (modemprogram).", false},
      {"a living program's lock in binary form", BinaryLock(other.Pid()),
       "Porten anv\xE4nds av ett annat program (modemprogram).", false},
      {"a lock still being written", std::string(), "Porten anv\xE4nds av ett annat program.",
       false},
      {"a stale lock", HdbLock(test_support::GonePid()), "", true},
      {"our own number's lock, left by a crash", HdbLock(::getpid()), "", true},
      {"a lock that names no process", std::string("garbage\n"), "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.lock) WriteBytes(LockPath(), *c.lock);
    ModemLine line(lock_folder_);
    {
      LineTaking taking = line.Take(LineHolder::kCall, pty_.SlavePath());
      EXPECT_EQ(c.refusal, taking.refusal);
      EXPECT_EQ(!*c.refusal, taking.lease.Held());
      EXPECT_EQ(c.locked, taking.lease.Locked());
      if (taking.lease.Held()) {
        EXPECT_EQ(pty_.SlavePath(), taking.lease.Device());
        EXPECT_EQ(HdbLock(::getpid()), ReadBytes(LockPath()));
      } else {
        EXPECT_FALSE(line.Holder().has_value());
        EXPECT_EQ(c.lock, ReadBytes(LockPath())) << "another's lock is left as it is";
      }
    }
    // The lease's end takes our lock away and leaves another's.
    EXPECT_FALSE(line.Holder().has_value());
    EXPECT_EQ(*c.refusal ? c.lock : std::nullopt, ReadBytes(LockPath()));
    std::filesystem::remove(LockPath());
    // Nothing else is left in the folder: the lock was written under another name first.
    EXPECT_TRUE(std::filesystem::is_empty(lock_folder_));
  }
}

// A lock naming a living process of another user: the system does not let us signal it, which
// must not be taken for its being gone. Checked as an ordinary user, since root may signal any
// process; the lock folder is open to all, so that only the check keeps the lock in place.
TEST_F(ModemLineTest, ALockOfAnotherUsersLivingProcessKeepsTheLineRefused) {
  OtherProgram other("otheruser");
  // Root's: the test's own child when it runs as root, else the first process of all.
  const pid_t holder = ::geteuid() == 0 ? other.Pid() : 1;
  std::filesystem::permissions(lock_folder_, std::filesystem::perms::all);
  WriteBytes(LockPath(), HdbLock(holder));
  const std::string answer = test_support::AsNobody([&]() -> std::string {
    const LineLock taken = LockLine(lock_folder_, pty_.SlavePath());
    return taken.refusal.empty() ? "taken" : "refused";
  });
  EXPECT_EQ("refused", answer);
  EXPECT_EQ(HdbLock(holder), ReadBytes(LockPath()));
}

// Ending our hold removes only a lock that still names us: one another program put in its place
// meanwhile (having found ours stale, say) stays.
TEST_F(ModemLineTest, EndingOurHoldLeavesALockAnotherPutThereMeanwhile) {
  OtherProgram other("modemprogram");
  ModemLine line(lock_folder_);
  {
    LineTaking taking = line.Take(LineHolder::kCall, pty_.SlavePath());
    ASSERT_TRUE(taking.lease.Held());
    ASSERT_EQ(HdbLock(::getpid()), ReadBytes(LockPath()));
    WriteBytes(LockPath(), HdbLock(other.Pid()));
  }
  EXPECT_FALSE(line.Holder().has_value());
  EXPECT_EQ(HdbLock(other.Pid()), ReadBytes(LockPath()));
}

// Where no lock file can be made, the line is taken as before lock files, unless a living
// program's lock can still be read; paths that are no device get none.
TEST_F(ModemLineTest, NoLockFileWhereNoneCanBeMadeOrNoneBelongs) {
  const std::string plain = folder_.File("modem.txt");
  WriteBytes(plain, "");
  const struct {
    const char* name;
    std::string lock_folder;
    std::string device;
  } cases[] = {
      {"a lock folder that is not there", folder_.File("no-such-folder"), pty_.SlavePath()},
      {"a lock folder that is a file", plain, pty_.SlavePath()},
      {"a plain file standing in for the modem", lock_folder_, plain},
      {"a path that leads nowhere", lock_folder_, folder_.File("no-such-modem")},
      {"a port that names no device", lock_folder_, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModemLine line(c.lock_folder);
    LineTaking taking = line.Take(LineHolder::kFaxReceiver, c.device);
    ASSERT_TRUE(taking.lease.Held()) << taking.refusal;
    EXPECT_FALSE(taking.lease.Locked());
    EXPECT_EQ(c.device, taking.lease.Device());
    EXPECT_EQ(LineHolder::kFaxReceiver, line.Holder());
    EXPECT_TRUE(std::filesystem::is_empty(lock_folder_));
  }
  EXPECT_FALSE(LockFolderWritable(folder_.File("no-such-folder")));
  EXPECT_FALSE(LockFolderWritable(plain));
  EXPECT_TRUE(LockFolderWritable(lock_folder_));
}

TEST_F(ModemLineTest, TwoHoldersInOneProgramKeepEachOtherOffUntilTheLeaseEnds) {
  ModemLine line(lock_folder_);
  for (const auto& c : test_support::kLineHolderCases) {
    LineLease held = line.Take(c.first, pty_.SlavePath()).lease;
    ASSERT_TRUE(held.Held());
    LineTaking refused = line.Take(c.second, pty_.SlavePath());
    EXPECT_FALSE(refused.lease.Held());
    EXPECT_EQ(c.refusal, refused.refusal);
    // Moved, the lease goes on holding; the one moved from frees nothing.
    LineLease moved = std::move(held);
    held.Release();
    EXPECT_EQ(c.first, line.Holder());
    EXPECT_EQ(HdbLock(::getpid()), ReadBytes(LockPath()));
    moved = LineLease();
    EXPECT_FALSE(line.Holder().has_value());
    EXPECT_FALSE(ReadBytes(LockPath()).has_value());
    EXPECT_TRUE(line.Take(c.second, pty_.SlavePath()).lease.Held());
  }
}

// The call can give the line to the receiver without another program getting in between.
TEST_F(ModemLineTest, ALeasePassedOnKeepsTheLockAndRefusesAsItsNewHolder) {
  ModemLine line(lock_folder_);
  LineLease lease = line.Take(LineHolder::kCall, pty_.SlavePath()).lease;
  lease.PassTo(LineHolder::kFaxReceiver);
  EXPECT_EQ(LineHolder::kFaxReceiver, lease.Holder());
  EXPECT_EQ(LineHolder::kFaxReceiver, line.Holder());
  EXPECT_EQ("Porten anv\xE4nds av faxmottagningen.",
            line.Take(LineHolder::kCall, pty_.SlavePath()).refusal);
  EXPECT_EQ(HdbLock(::getpid()), ReadBytes(LockPath()));
  lease.Release();
  EXPECT_FALSE(ReadBytes(LockPath()).has_value());
}

TEST_F(ModemLineTest, TheLockIsNamedForTheDeviceNodeAsOtherProgramsNameIt) {
  const std::string link = folder_.File("modem");
  std::filesystem::create_symlink(pty_.SlavePath(), link);
  const std::string link_to_link = folder_.File("modem-again");
  std::filesystem::create_symlink(link, link_to_link);
  const std::string pts_number = pty_.SlavePath().substr(pty_.SlavePath().rfind('/') + 1);
  // A folder reached through a link leaves the device's own name as it is.
  const std::string linked_folder = folder_.File("pts");
  std::filesystem::create_symlink("/dev/pts", linked_folder);
  const struct {
    std::string device;
    std::string name;
  } cases[] = {
      {"/dev/ttyS0", "LCK..ttyS0"},
      {pty_.SlavePath(), "LCK.." + pts_number},
      {link, "LCK.." + pts_number},
      {link_to_link, "LCK.." + pts_number},
      {linked_folder + "/" + pts_number, "LCK.." + pts_number},
      {"/dev/ttyNONE7", "LCK..ttyNONE7"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, LockFileName(c.device)) << c.device;
}

}  // namespace
}  // namespace pelmora
