/*
 * Runs HandleCommandLine in this process and checks its exit code, what it prints on each stream
 * and the settings file it chose. RunWith makes the call and gathers the results in a Printed,
 * which the tests then compare. Files are kept in temporary folders, and a pseudo-terminal stands
 * in for the modem, so neither a real modem nor the user's own history is needed.
 */
#include "command_line/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "history/sqlite_history.h"
#include "modem_pty.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

struct Printed {
  CommandLineOutcome outcome;
  std::string out;
  std::string err;
};

// Puts the program's path first, as in argv, so that a case lists only what follows it: {"-v"} is
// handed on as {"/usr/bin/pelmora", "-v"}.
Printed RunWith(QStringList arguments, const std::string& lock_folder = std::string(kLockFolder)) {
  arguments.prepend(QStringLiteral("/usr/bin/pelmora"));
  Printed run;
  run.outcome = HandleCommandLine(arguments, run.out, run.err, lock_folder);
  return run;
}

// A mistake on the line gives 2 and an answered question 0, while a line that only names the
// settings file gives no exit code and prints nothing. Qt's own messages are expected in English,
// since the Swedish translators are not installed here.
TEST(CommandLineTest, AnswersEachOption) {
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
    // Each stream is held to its own text, so an answer on the wrong one fails: "--version" must
    // leave err empty.
    for (const auto& [printed, expected] : {std::pair(run.out, c.out), std::pair(run.err, c.err)}) {
      if (expected.empty()) {
        EXPECT_EQ(printed, "");
      } else {
        EXPECT_NE(printed.find(expected), std::string::npos) << printed;
      }
    }
  }
}

// A relative path is taken from the current folder and its dots are resolved by name: nothing here
// creates conf, yet "./conf/../my.ini" must become my.ini in the current folder. A file given this
// way is not marked as per user.
TEST(CommandLineTest, SettingsFileIsTakenAsAFullPath) {
  const std::string here = fs::current_path().string();
  const struct {
    const char* given;
    std::string path;
  } cases[] = {
      {"my.ini", here + "/my.ini"},
      {"./conf/../my.ini", here + "/my.ini"},
      {"/srv/a/../shared.ini", "/srv/shared.ini"},
  };
  for (const auto& c : cases) {
    const Printed run = RunWith({QStringLiteral("--settings"), QString::fromUtf8(c.given)});
    EXPECT_EQ(run.outcome.settings.path, c.path) << c.given;
    EXPECT_FALSE(run.outcome.settings.per_user);
  }
}

TEST(CommandLineTest, PortsShowsTheMappedDeviceAndWhetherItOpens) {
  test_support::ModemPty pty;
  test_support::TempFolder folder;
  const std::string ini = folder.File("pelmora.ini");
  // COM2 leads to a device that does not exist and COM3 to the pseudo-terminal, while COM4 is left
  // out so that its standard device shows.
  test_support::WriteBytes(
      ini, "[Ports]\r\nCOM2=/dev/ttyPelmoraNone\r\nCOM3=" + pty.SlavePath() + "\r\n");

  const Printed run = RunWith(
      {QStringLiteral("--ports"), QStringLiteral("--settings"), QString::fromStdString(ini)});
  EXPECT_EQ(run.outcome.exit_code, 0);
  EXPECT_NE(run.out.find("Inställningsfil: " + ini), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("COM3  " + pty.SlavePath() + "  (från [Ports])  kan öppnas\n"),
            std::string::npos)
      << run.out;
  // The standard device counts from 0, so COM4 is ttyS3. Whether it opens depends on the machine,
  // so the text is checked only up to that point.
  EXPECT_NE(run.out.find("COM4  /dev/ttyS3  (standard)  "), std::string::npos) << run.out;
  // A device that is not there: the call's words, with the port and the device.
  EXPECT_NE(run.out.find("COM2  /dev/ttyPelmoraNone  (från [Ports])  File not found. COM2 är "
                         "/dev/ttyPelmoraNone, som inte finns. Välj modemet under Arkiv -> "
                         "Inställningar.\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Serieportar på datorn:\n"), std::string::npos) << run.out;
  EXPECT_EQ(pty.Received(), "") << "a check sends nothing";
}

// A lock folder the user cannot write leaves the line to programs that use lock files: said once.
TEST(CommandLineTest, PortsTellsWhenOtherProgramsAreNotKeptOff) {
  test_support::TempFolder folder;
  // Nothing is written to this file, so the report has to manage without any settings in it.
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
    // The heading of the port list is part of the text looked for, which pins the note to the
    // place just before it.
    const std::string note = "\nLåsmappen " + c.lock_folder +
                             " går inte att skriva i: program som använder låsfiler hålls inte "
                             "borta från porten.\n\nSerieportar på datorn:\n";
    EXPECT_EQ(c.told, run.out.find(note) != std::string::npos) << run.out;
    // Looks for the bare word as well, so that a writable folder is not mentioned in some other
    // wording either.
    EXPECT_EQ(c.told, run.out.find("Låsmappen") != std::string::npos) << run.out;
  }
}

// The history of the data folder written out without a window: what the file holds is the
// export's own test; here, that the option reaches it and says how it went.
TEST(CommandLineTest, HistoryExportWritesTheDataFoldersHistory) {
  test_support::TempFolder folder;
  // Set before HistoryFile() is asked for, so that both the store below and the export use the
  // temporary folder instead of the user's own history.
  test_support::ScopedEnv data_home("XDG_DATA_HOME", folder.File("data").c_str());
  {
    // The inner block ends the store's life before the export reads the same file.
    SqliteHistory store(HistoryFile());
    const LookupId id = store.AddLookup(1'765'544'700, "ABC123", "212223123").value();
    // The comma in the outcome is there to make the export put quotes around the field.
    ASSERT_TRUE(store.SetOutcome(id, "Upptaget, igen."));
    // These bytes are ÅÄÖ in Windows-1252. The literal is split because a hex escape takes every
    // hex digit after it, so the zeros would otherwise become part of \xD6.
    ASSERT_TRUE(store.AddLookup(1'765'544'760,
                                "\xC5\xC4\xD6"
                                "000",
                                "010203000"));
  }
  // A space and a UTF-8 å in the name show that the path survives the way through QString and back
  // to the file system.
  const std::string csv = folder.File("historik \xC3\xA5.csv");
  const Printed run = RunWith({"--history-export", QString::fromStdString(csv)});
  EXPECT_EQ(std::optional<int>(0), run.outcome.exit_code);
  EXPECT_EQ("2 uppslag skrivna till " + csv + ".\n", run.out);
  EXPECT_EQ("", run.err);
  const std::string written = test_support::ReadBytes(csv).value_or("");
  // Found at 0, so the file must begin with the UTF-8 byte order mark and the header row right
  // after it.
  EXPECT_EQ(0u, written.find("\xEF\xBB\xBFTid,Regnr,Kod,Utfall,Sidor,Text\r\n")) << written;
  // The match begins at the comma after the time, whose value is not checked here.
  EXPECT_NE(std::string::npos, written.find(",ABC123,212223123,\"Upptaget, igen.\",0,\r\n"))
      << written;
  // The same three letters, now in UTF-8: the byte C5 has become C3 85. The lookup was given no
  // outcome, so that field is empty.
  EXPECT_NE(std::string::npos, written.find(",\xC3\x85\xC3\x84\xC3\x96"
                                            "000,010203000,,0,\r\n"))
      << written;

  // The folder saknas is never created, so the file cannot be opened for writing. That gives 1,
  // apart from the 2 of a mistake on the command line.
  const std::string nowhere = folder.File("saknas/historik.csv");
  const Printed failed = RunWith({"--history-export", QString::fromStdString(nowhere)});
  EXPECT_EQ(std::optional<int>(1), failed.outcome.exit_code);
  EXPECT_EQ("", failed.out);
  // Only the text up to the parenthesis is fixed; the reason inside it is left open.
  EXPECT_EQ(0u, failed.err.find("Historiken kunde inte skrivas till " + nowhere + " ("))
      << failed.err;

  const Printed missing = RunWith({"--history-export"});
  EXPECT_EQ(std::optional<int>(2), missing.outcome.exit_code);
  EXPECT_NE(std::string::npos, missing.err.find("Missing value after '--history-export'."));

  // A setting the history refuses (a password belongs in ~/.pgpass): said, and the file that was
  // there stays as it was rather than take this desk's part for the firm's whole history.
  const std::string ini = folder.File("pelmora.ini");
  test_support::WriteBytes(ini,
                           "[History]\r\nServer=host=/nowhere dbname=pelmora password=secret\r\n");
  const Printed refused = RunWith(
      {"--settings", QString::fromStdString(ini), "--history-export", QString::fromStdString(csv)});
  EXPECT_EQ(std::optional<int>(3), refused.outcome.exit_code);
  EXPECT_EQ("", refused.out);
  EXPECT_NE(std::string::npos, refused.err.find("[History] Server")) << refused.err;
  EXPECT_NE(std::string::npos, refused.err.find("Ingenting skrevs till " + csv)) << refused.err;
  // The message names the setting but must not repeat the password written in it.
  EXPECT_EQ(std::string::npos, refused.err.find("secret")) << refused.err;
  // Compared with the bytes read after the first export, so even an emptied or partly rewritten
  // file would fail.
  EXPECT_EQ(written, test_support::ReadBytes(csv).value_or(""));
}

}  // namespace
}  // namespace pelmora
