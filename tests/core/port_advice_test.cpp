// The advice for a device the user may not open follows from the device's owner, group and mode
// and the user's groups: as a table over those facts, and on a real pseudo-terminal opened by a
// process that has become nobody with the groups each case gives it.

#include "platform/port_advice.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "modem_pty.h"
#include "platform/serial_devices.h"

namespace pelmora {
namespace {

using test_support::ModemPty;

// Ids for the table test alone. The names stand beside them in each case, so the machine's own
// user and group database need not agree.
constexpr unsigned kAnna = 1000;
constexpr unsigned kDialout = 20;
constexpr unsigned kUucp = 10;

// The kernel name has a default because few cases turn on it; it is what the suggested udev rule
// puts after KERNEL==.
DeviceOwnership Device(unsigned owner, const char* owner_name, unsigned group,
                       const char* group_name, unsigned mode, const char* kernel = "ttyS0") {
  return {owner, owner_name, group, group_name, mode, kernel};
}

// The two lists are kept apart because they can differ: a user added to a group after logging in
// has it in the database but not in the session. That difference is what leads to the advice to
// log in again.
UserGroups Anna(std::vector<unsigned> session, std::vector<unsigned> database,
                const char* name = "anna") {
  return {kAnna, name, std::move(session), std::move(database)};
}

// Compares bytes, so the expected words are written with the advice's one-byte letters, such as
// \xE4 and \xE5; the same words in UTF-8 would not be found.
bool Says(const std::string& text, const std::string& words) {
  return text.find(words) != std::string::npos;
}

TEST(PortAdviceTest, AdviceFollowsTheDeviceAndTheUsersGroups) {
  // Each of these four phrases marks one kind of advice, so a case can demand one and rule out the
  // others. The join advice ends in "logga in igen", which does not contain kAgain's "logga ut och
  // in igen", so the two stay distinct.
  const std::string kJoin = "L\xE4gg till dig i gruppen";
  const std::string kAgain = "logga ut och in igen";
  const std::string kNoGroup = "Ingen grupp som du kan g\xE5 med i f\xE5r anv\xE4nda den";
  const std::string kBeyond = "n\xE5got annat st\xE4nger ute dig";
  // The mode decides between the cases digit by digit. With 0660 the group may read and write, so
  // joining it helps; with 0640 it may only read, so no group is offered. With 0060 on the user's
  // own device the owner's digit 0 counts, even though the session is in the device's group.
  const struct {
    const char* name;
    DeviceOwnership device;
    UserGroups user;
    // Every one of these has to occur in the advice, in whatever order.
    std::vector<std::string> says;
    // None of these may occur, which catches advice that gives a second, contradicting way out.
    std::vector<std::string> never;
  } cases[] = {
      {"in dialout, the device root:root 0600",
       Device(0, "root", 0, "root", 0600),
       Anna({kAnna, kDialout}, {kAnna, kDialout}),
       {kNoGroup + " (\xE4gare root, grupp root, r\xE4ttigheter 0600). En administrat\xF6r "
                   "m\xE5ste ge dig r\xE4tten med en egen udev-regel i /etc/udev/rules.d/, till "
                   "exempel KERNEL==\"ttyS0\", GROUP=\"dialout\", MODE=\"0660\"."},
       {kJoin, kAgain}},
      {"outside the device's group",
       Device(0, "root", kUucp, "uucp", 0660),
       Anna({kAnna, kDialout}, {kAnna, kDialout}),
       {"L\xE4gg till dig i gruppen uucp (sudo adduser anna uucp) och logga in igen."},
       {kNoGroup, "dialout"}},
      {"in the group by the database, not in this login",
       Device(0, "root", kDialout, "dialout", 0660),
       Anna({kAnna}, {kAnna, kDialout}),
       {"Du \xE4r med i gruppen dialout, men inte i den h\xE4r inloggningen: logga ut och in "
        "igen."},
       {kJoin, kNoGroup}},
      {"a group that may only read",
       Device(0, "root", kDialout, "dialout", 0640),
       Anna({kAnna}, {kAnna}),
       {kNoGroup, "r\xE4ttigheter 0640"},
       {kJoin, kAgain}},
      {"root's group, which may read and write",
       Device(0, "root", 0, "root", 0660),
       Anna({kAnna}, {kAnna}),
       {kNoGroup},
       {kJoin, kAgain}},
      {"a group the database cannot name",
       Device(0, "root", 4242, "", 0660),
       Anna({kAnna}, {kAnna}),
       {kNoGroup, "grupp 4242"},
       {kJoin, kAgain}},
      {"an owner the database cannot name",
       Device(4243, "", 0, "root", 0600),
       Anna({kAnna}, {kAnna}),
       {"(\xE4gare 4243, grupp root"},
       {kJoin}},
      {"a node under a link with no plain kernel name",
       Device(0, "root", 0, "root", 0600, "pts/3"),
       Anna({kAnna}, {kAnna}),
       {"som ger enheten gruppen dialout och r\xE4ttigheterna 0660."},
       {"KERNEL"}},
      {"the user's own device, whose mode shuts its owner out",
       Device(kAnna, "anna", kDialout, "dialout", 0060),
       Anna({kAnna, kDialout}, {kAnna}),
       {"Den \xE4r din, men dess r\xE4ttigheter 0060", "chmod u+rw"},
       {kJoin, kNoGroup, kBeyond}},
      {"owner, group and mode that let the user in",
       Device(0, "root", kDialout, "dialout", 0660),
       Anna({kAnna, kDialout}, {kAnna, kDialout}),
       {kBeyond, "(\xE4gare root, grupp dialout, r\xE4ttigheter 0660)"},
       {kJoin, kAgain}},
      {"a device open to all",
       Device(0, "root", 0, "root", 0666),
       Anna({kAnna}, {kAnna}),
       {kBeyond},
       {kJoin, kNoGroup}},
      {"a user name that a shell would read otherwise",
       Device(0, "root", kDialout, "dialout", 0660),
       Anna({kAnna}, {kAnna}, "o'hara"),
       {"(sudo adduser \"$USER\" dialout)"},
       {"o'hara"}},
      {"a group name that a shell would read otherwise",
       Device(0, "root", 31, "modem users", 0660),
       Anna({kAnna}, {kAnna}),
       {"L\xE4gg till dig i gruppen modem users och logga in igen."},
       {"sudo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Worked out from the case's facts alone; no device is opened here.
    const std::string advice = DeviceRightAdvice(c.device, c.user);
    for (const std::string& words : c.says) EXPECT_TRUE(Says(advice, words)) << advice;
    for (const std::string& words : c.never) EXPECT_FALSE(Says(advice, words)) << advice;
  }
}

// What CheckDevice says of `device` to a process that has become nobody, its login group
// `login_group` and its other groups `more`.
std::string CheckedAsNobody(const std::string& device, gid_t login_group, std::vector<gid_t> more) {
  // The answer comes back through a pipe because the child's memory is a copy: a string set there
  // would not reach the test.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  // The change of user happens in a child because it cannot be undone; the test itself must stay
  // root to prepare the next case. The child leaves by _exit, so it neither runs the test
  // program's exit handlers nor flushes its copied buffers.
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The user id goes last: once it is 65534 the process has no right left to change its groups.
    // setgroups replaces the whole list, so none of root's extra groups remain to open the device.
    if (::setgroups(more.size(), more.data()) != 0 || ::setgid(login_group) != 0 ||
        ::setuid(65534) != 0) {
      ::_exit(2);
    }
    const DeviceCheck check = CheckDevice(device);
    // "opens" stands in for the message when the device can be opened, so that the table can
    // expect either outcome as plain text.
    const std::string said =
        check.state == DeviceCheck::State::kOpenable ? std::string("opens") : check.message;
    // A short write turns into exit code 1, so half a message is reported as a failed check.
    const ssize_t written = ::write(pipe_fds[1], said.data(), said.size());
    ::_exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buffer[512];
  // Ends when the last write end is closed, which is why the parent closes its own first;
  // otherwise it would wait here forever.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit code 2 means that the ids could not be changed, 1 that the answer was not written whole.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the check as nobody failed";
  return said;
}

// Empty when the database has no name for the group.
std::string GroupName(gid_t group) {
  const struct group* entry = ::getgrgid(group);
  return entry != nullptr ? entry->gr_name : "";
}

// The facts are read from the real device and the real user: its group, its mode, the groups of
// the login that asks and the group database's groups for nobody.
TEST(PortAdviceTest, ARealDeviceGetsTheAdviceItsRightsCallFor) {
  // A skip rather than a failure, since chown to another group and setgroups need privileges that
  // an ordinary test run lacks.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the device away and become nobody";
  ModemPty pty;
  pty.CloseSlave();
  const std::string device = pty.SlavePath();
  // The device is given to dialout, as a serial port is, or to tty where there is no dialout.
  const struct group* entry = ::getgrnam("dialout");
  if (entry == nullptr) entry = ::getgrnam("tty");
  if (entry == nullptr) GTEST_SKIP() << "neither dialout nor tty in the group database";
  // The id and the name are copied out at once: the entry lies in storage that a later lookup,
  // such as the one in GroupName, may overwrite.
  const gid_t group = entry->gr_gid;
  const std::string group_name = entry->gr_name;
  constexpr gid_t kNogroup = 65534;  // nobody's login group in the group database
  // Unlike kNogroup, so that a process with this login group and no others lacks the group that
  // the database gives nobody.
  constexpr gid_t kOtherLogin = 54321;
  const std::string refused = "File access denied. Du f\xE5r inte anv\xE4nda " + device + ". ";
  const struct {
    const char* name;
    gid_t device_group;
    mode_t mode;
    gid_t login_group;
    std::vector<gid_t> more;
    // Only the start is compared, so the udev advice that may follow a refusal is left to the
    // table test above.
    std::string says;  // what the check starts with
    std::string never;
  } cases[] = {
      {"root:root 0600, the user in the serial devices' group",
       0,
       0600,
       kNogroup,
       {group},
       refused + "Ingen grupp som du kan g\xE5 med i f\xE5r anv\xE4nda den (\xE4gare root, grupp "
                 "root, r\xE4ttigheter 0600).",
       "L\xE4gg till"},
      {"0600 to the serial devices' group, the user in it",
       group,
       0600,
       kNogroup,
       {group},
       refused + "Ingen grupp som du kan g\xE5 med i f\xE5r anv\xE4nda den (\xE4gare root, grupp " +
           group_name + ", r\xE4ttigheter 0600).",
       "L\xE4gg till"},
      {"0660, the user outside the device's group",
       group,
       0660,
       kNogroup,
       {},
       refused + "L\xE4gg till dig i gruppen " + group_name + " (sudo adduser nobody " +
           group_name + ") och logga in igen.",
       "Ingen grupp"},
      {"0660 to a group of nobody's that this login lacks",
       kNogroup,
       0660,
       kOtherLogin,
       {},
       refused + "Du \xE4r med i gruppen " + GroupName(kNogroup) +
           ", men inte i den h\xE4r inloggningen: logga ut och in igen.",
       "L\xE4gg till"},
      {"0660, the user in the device's group", group, 0660, kNogroup, {group}, "opens", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The owner is root each time, so nobody is judged by the group's digit or the last one.
    // Owner, group and mode are all set anew, and a failure stops the test, since a case must not
    // run on the rights of the one before.
    ASSERT_EQ(0, ::chown(device.c_str(), 0, c.device_group));
    ASSERT_EQ(0, ::chmod(device.c_str(), c.mode));
    const std::string said = CheckedAsNobody(device, c.login_group, c.more);
    EXPECT_TRUE(said.starts_with(c.says)) << said;
    // An empty string is found in every text, so without this test the case that opens the device
    // would fail.
    if (!c.never.empty()) {
      EXPECT_FALSE(Says(said, c.never)) << said;
    }
  }
}

}  // namespace
}  // namespace pelmora
