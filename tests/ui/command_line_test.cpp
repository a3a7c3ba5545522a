/*
 * Runs the command line handler inside the test, with string streams in place of the terminal, and
 * checks the exit code, both texts and the settings file it settles on. RunWith is the way in for
 * the tests here. The port report is tried with a pseudo-terminal as the serial device and with
 * throwaway settings and lock folders. Where the text depends on the computer, the tests look for
 * pieces of it rather than the whole.
 */
#include "ui/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "modem_pty.h"
#include "temp_folder.h"

namespace pelmora::ui {
namespace {

namespace fs = std::filesystem;

struct Printed {
  CommandLineOutcome outcome;
  std::string out;
  std::string err;
};

// The list is a copy, so putting the program's path in front, where a program finds its own name,
// leaves the caller's list alone. Without a lock folder given, the handler gets the usual one of
// the computer.
Printed RunWith(QStringList arguments, const std::string& lock_folder = std::string(kLockFolder)) {
  arguments.prepend(QStringLiteral("/usr/bin/pelmora"));
  std::ostringstream out;
  std::ostringstream err;
  Printed run;
  run.outcome = HandleCommandLine(arguments, out, err, lock_folder);
  run.out = out.str();
  run.err = err.str();
  return run;
}

TEST(CommandLineTest, AnswersEachOption) {
  // A wrong option wins over a valid one beside it: -x with --version gives 2 and prints no
  // version. --settings alone gives no exit code and prints nothing.
  const struct {
    QStringList arguments;
    std::optional<int> exit_code;
    std::string out;  // what it holds, or for an empty text: nothing at all
    std::string err;
  } cases[] = {
      {{"--bogus"}, 2, "", "pelmora: Unknown option 'bogus'.\nSkriv 'pelmora --help'"},
      {{"-x", "--version"}, 2, "", "Unknown option 'x'."},
      {{"extra"}, 2, "", "pelmora: Okänt argument 'extra'."},
      {{"--settings"}, 2, "", "Missing value after '--settings'."},
      {{"--version"}, 0, "Pelmora 1.2.0\n", ""},
      {{"-v"}, 0, "Pelmora 1.2.0\n", ""},
      {{"--help", "--settings", "/srv/shared.ini"}, 0, "Inställningsfil: /srv/shared.ini\n", ""},
      {{"-h"}, 0, "--settings <fil>", ""},
      {{"--settings", "/srv/shared.ini"}, std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const Printed run = RunWith(c.arguments);
    EXPECT_EQ(run.outcome.exit_code, c.exit_code);
    for (const auto& [printed, expected] : {std::pair(run.out, c.out), std::pair(run.err, c.err)}) {
      // A search for an empty text succeeds in any string, so silence needs a comparison of its
      // own. This way an answer on one stream also proves the other stayed quiet.
      if (expected.empty()) {
        EXPECT_EQ(printed, "");
      } else {
        EXPECT_NE(printed.find(expected), std::string::npos) << printed;
      }
    }
  }
}

TEST(CommandLineTest, SettingsFileIsTakenAsAFullPath) {
  const std::string here = fs::current_path().string();
  const struct {
    const char* given;
    // In ./conf/../my.ini, conf and the two dots cancel out and leave my.ini in the current
    // folder. The test creates none of these folders or files.
    std::string path;
  } cases[] = {
      {"my.ini", here + "/my.ini"},
      {"./conf/../my.ini", here + "/my.ini"},
      {"/srv/a/../shared.ini", "/srv/shared.ini"},
  };
  for (const auto& c : cases) {
    const Printed run = RunWith({QStringLiteral("--settings"), QString::fromUtf8(c.given)});
    EXPECT_EQ(run.outcome.settings.path, c.path) << c.given;
    // A file named on the command line does not count as the user's own settings file.
    EXPECT_FALSE(run.outcome.settings.per_user);
  }
}

TEST(CommandLineTest, PortsShowsTheMappedDeviceAndWhetherItOpens) {
  test_support::ModemPty pty;
  test_support::TempFolder folder;
  const std::string ini = folder.File("pelmora.ini");
  // Only COM3 is mapped, so the report has to show one port from the file and the others by their
  // standard device.
  test_support::WriteBytes(ini, "[Ports]\r\nCOM3=" + pty.SlavePath() + "\r\n");

  const Printed run = RunWith(
      {QStringLiteral("--ports"), QStringLiteral("--settings"), QString::fromStdString(ini)});
  EXPECT_EQ(run.outcome.exit_code, 0);
  EXPECT_NE(run.out.find("Inställningsfil: " + ini), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("COM3  " + pty.SlavePath() + "  (från [Ports])  kan öppnas\n"),
            std::string::npos)
      << run.out;
  // The expected text stops before the verdict, because whether this device opens depends on the
  // computer.
  EXPECT_NE(run.out.find("COM4  /dev/ttyS3  (standard)  "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Serieportar på datorn:\n"), std::string::npos) << run.out;
  EXPECT_EQ(pty.Received(), "") << "a check sends nothing";
}

// A lock folder the user cannot write leaves the line to programs that use lock files: said once.
TEST(CommandLineTest, PortsTellsWhenOtherProgramsAreNotKeptOff) {
  test_support::TempFolder folder;
  // The file is never written: the name keeps the computer's own settings out of the test, and the
  // report has to do without a mapping.
  const std::string ini = folder.File("pelmora.ini");
  const struct {
    const char* name;
    std::string lock_folder;
    bool told;  // whether the report says so
  } cases[] = {
      {"a lock folder the user can write", folder.Path().string(), false},
      {"a lock folder that is not there", folder.File("no-lock"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Printed run = RunWith(
        {QStringLiteral("--ports"), QStringLiteral("--settings"), QString::fromStdString(ini)},
        c.lock_folder);
    // The blank line before and the heading after are part of the text, which fixes the note's
    // place just above the list of serial ports.
    const std::string note = "\nLåsmappen " + c.lock_folder +
                             " går inte att skriva i: program som använder låsfiler hålls inte "
                             "borta från porten.\n\nSerieportar på datorn:\n";
    EXPECT_EQ(c.told, run.out.find(note) != std::string::npos) << run.out;
    // The single word is looked for too: where no note is due, a search for the full wording alone
    // would miss one worded differently.
    EXPECT_EQ(c.told, run.out.find("Låsmappen") != std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace pelmora::ui
