/*
 * Parses the arguments with Qt and either carries out one option that prints and ends the program,
 * or leaves the exit code unset so that the caller goes on to its window. Mistakes are settled
 * first, then the settings location is worked out, since help, the port report and the history
 * export all depend on it. The helpers build Swedish text as QString, and Print adds it as UTF-8
 * to the caller's strings; nothing here writes to a stream. The export is the one option that can
 * end in something other than 0.
 */
#include "command_line/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <string>

#include "call/modem_probe.h"
#include "history/history_export.h"
#include "platform/errors.h"
#include "platform/modem_manager.h"
#include "platform/port_advice.h"
#include "platform/serial_devices.h"
#include "session/history_choice.h"
#include "settings/history_settings.h"
#include "settings/port_map.h"
#include "ui/text.h"

namespace pelmora {
using ui::ToQString;
namespace {

// Kept apart from 1, which the export gives for a history that could not be read whole.
constexpr int kUsageError = 2;
// --history-export refused the [History] setting and wrote nothing.
constexpr int kHistorySettingRefused = 3;

// File names are bytes to the system; shown as the locale (UTF-8) reads them.
QString Shown(const std::string& path) {
  // For display only: the bytes themselves must be used to open the file, as a name that is not
  // valid in the locale may not survive the decoding.
  return QFile::decodeName(QByteArray::fromStdString(path));
}

void Print(std::string& out, const QString& text) {
  out += text.toStdString();
}

QString CheckText(const DeviceCheck& check) {
  switch (check.state) {
    case DeviceCheck::State::kOpenable:
      return QStringLiteral("kan öppnas");
    case DeviceCheck::State::kCreatedOnCall:
      return QStringLiteral("finns inte än, skapas vid första samtalet");
    case DeviceCheck::State::kFails:
      break;
  }
  return ToQString(check.message);
}

// A port's row: a device that would not open is told as the call's box tells it, with the port.
QString PortCheckText(const PortReport& report) {
  // Code 0 leaves PortFailureText no system error to explain, so the check's own message is shown
  // instead.
  if (report.check.state != DeviceCheck::State::kFails || report.check.code == 0) {
    return CheckText(report.check);
  }
  return ToQString(ErrorBoxText(PortFailureText(report.port, report.device, report.check.code)));
}

QString SettingsText(const SettingsLocation& settings) {
  QString text = QStringLiteral("Inställningsfil: %1").arg(Shown(settings.path));
  if (SettingsFileToRead(settings) != settings.path) {
    text += QStringLiteral("\n  (börjar som en kopia av %1)").arg(Shown(settings.starting_file));
  }
  return text;
}

// The text is returned whole, so with `probe` nothing can be shown until the last port has
// answered or used up its time, up to 1500 ms for a command.
QString PortsText(const SettingsLocation& settings, bool probe, const std::string& lock_folder) {
  QString text = SettingsText(settings) + QStringLiteral("\n\nPortarna:\n");
  // Asked once before the loop, so that all rows build on the same answer.
  const bool modem_manager = ModemManagerRunning();
  for (const PortReport& report : ReportPorts(SettingsFileToRead(settings), lock_folder)) {
    // All four texts go into one arg call: a path that happens to hold "%1" is then left as it is,
    // where chained calls would put the next text into it.
    text +=
        QStringLiteral("  %1  %2  %3  %4\n")
            .arg(ToQString(report.port), Shown(report.device),
                 report.mapped ? QStringLiteral("(från [Ports])") : QStringLiteral("(standard)"),
                 PortCheckText(report));
    if (modem_manager && ModemManagerMayProbe(report.device)) {
      text += QStringLiteral(
          "        ModemManager körs och kan fråga modemet när det ansluts och "
          "hålla porten under tiden; se README om udev-regeln.\n");
    }
    if (probe) {
      // A missing or held port needs no test here: by its contract ProbeModem raises nothing and
      // reports such a port as an outcome, which becomes the text of this line.
      text += QStringLiteral("        modemet: %1\n")
                  .arg(ToQString(
                      DescribeProbe(ProbeModem(report.device, kProbeCommandLimit, lock_folder))));
    }
  }
  if (!LockFolderWritable(lock_folder)) {
    text += QStringLiteral(
                "\nLåsmappen %1 går inte att skriva i: program som använder låsfiler "
                "hålls inte borta från porten.\n")
                .arg(Shown(lock_folder));
  }
  text += QStringLiteral("\nSerieportar på datorn:\n");
  const std::vector<SerialDevice> devices = FindSerialDevices();
  if (devices.empty()) text += QStringLiteral("  inga hittades\n");
  for (const SerialDevice& device : devices) {
    QString name = Shown(device.path);
    if (!device.target.empty()) name += QStringLiteral(" -> ") + Shown(device.target);
    // These devices have no COM name to put in a call's error box, so CheckText is used directly
    // and not PortCheckText.
    text += QStringLiteral("  %1  %2\n")
                .arg(name, CheckText(CheckPortDevice(device.path, lock_folder)));
  }
  return text;
}

// Writes the history to `file` (the shared one, when the settings name a server); the program's
// exit code: 1 when the history could not be read whole (its notice says why), 3 when the
// [History] setting is refused and nothing is written.
int ExportHistoryCommand(const QString& file, const SettingsLocation& settings, std::string& out,
                         std::string& err) {
  const std::string server = ReadHistoryServer(SettingsFileToRead(settings));
  // Only this desk's part of a firm's history would be written, looking whole.
  if (const std::string refused = RefusedHistorySetting(server); !refused.empty()) {
    Print(err, ToQString(refused) + QStringLiteral(" Ingenting skrevs till %1.\n").arg(file));
    return kHistorySettingRefused;
  }
  // Declared before the store, whose callback refers to it: locals are destroyed in reverse order,
  // so this text outlives the store even if the store reports something while closing.
  QString notices;
  const std::unique_ptr<HistoryStore> store = OpenHistory(
      HistoryFile(), server,
      [&notices](std::string_view message) { notices += ToQString(message) + QLatin1Char('\n'); });
  const std::string path = QFile::encodeName(file).toStdString();
  const HistoryExport result = ExportHistory(*store, path);
  if (!result.failure.empty()) notices += ToQString(result.failure) + QLatin1Char('\n');
  // Any notice, also one from opening the history, gives exit code 1 and holds back the count,
  // even when the export itself reported no failure.
  if (!notices.isEmpty()) {
    Print(err, notices);
    return 1;
  }
  // Chaining is harmless in this order: the number fills %1 first and cannot hold a marker that
  // the path would then replace.
  Print(out, QStringLiteral("%1 uppslag skrivna till %2.\n").arg(result.lookups).arg(Shown(path)));
  return 0;
}

}  // namespace

// Only the first of help, version, ports and export that is set is carried out, in that order:
// "--help --history-export f" prints the help and writes no file.
CommandLineOutcome HandleCommandLine(const QStringList& arguments, std::string& out,
                                     std::string& err, const std::string& lock_folder) {
  QCommandLineParser parser;
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Visa den här hjälpen."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Visa programmets version."));
  const QCommandLineOption settings_file(QStringLiteral("settings"),
                                         QStringLiteral("Använd <fil> som inställningsfil."),
                                         QStringLiteral("fil"));
  const QCommandLineOption ports(QStringLiteral("ports"),
                                 QStringLiteral("Visa vilken enhet COM1 till COM4 leder till och "
                                                "om den går att öppna, och vilka serieportar "
                                                "datorn har."));
  const QCommandLineOption probe(QStringLiteral("probe"),
                                 QStringLiteral("Med --ports: fråga modemet på COM1 till COM4 vem "
                                                "det är och vilka faxklasser det har, utan att "
                                                "ringa. En port som ett annat program använder "
                                                "lämnas i fred."));
  const QCommandLineOption history_export(
      QStringLiteral("history-export"),
      QStringLiteral("Skriv hela historiken av uppslag till <fil> som CSV i UTF-8, för ett "
                     "kalkylprogram. Slutar med 1 om historiken inte kunde läsas hel, och med 3 "
                     "utan att skriva något om inställningen [History] Server inte godtas."),
      QStringLiteral("fil"));
  parser.addOptions({help, version, settings_file, ports, probe, history_export});

  // value(0) gives an empty string for an empty list, where at(0) would be out of range.
  const QString program = QFileInfo(arguments.value(0)).fileName();
  QString mistake;
  // parse() only reports a mistake, while process() would print it and end the program itself.
  // Mistakes come before help, so "--help" together with an unknown option gives exit code 2.
  if (!parser.parse(arguments)) {
    mistake = parser.errorText();
  } else if (parser.isSet(probe) && !parser.isSet(ports)) {
    mistake = QStringLiteral("--probe går bara tillsammans med --ports.");
  } else if (!parser.positionalArguments().isEmpty()) {
    mistake = QStringLiteral("Okänt argument '%1'.").arg(parser.positionalArguments().constFirst());
  }
  if (!mistake.isEmpty()) {
    Print(err, QStringLiteral("%1: %2\nSkriv '%1 --help' för att se vad som går att ange.\n")
                   .arg(program, mistake));
    // The settings stay default-constructed here; a caller must look at the exit code before using
    // them.
    CommandLineOutcome outcome;
    outcome.exit_code = kUsageError;
    return outcome;
  }

  CommandLineOutcome outcome;
  // Stays empty without --settings, which leaves the choice to ThisProgramsSettingsLocation. A
  // relative name counts from the current folder: "../a.ini" given in /home/x becomes /home/a.ini.
  std::optional<std::string> chosen;
  if (parser.isSet(settings_file)) {
    // Made absolute so that messages name the file fully.
    chosen = std::filesystem::absolute(QFile::encodeName(parser.value(settings_file)).toStdString())
                 .lexically_normal()
                 .string();
  }
  outcome.settings = ThisProgramsSettingsLocation(chosen);

  if (parser.isSet(help)) {
    // Set only now because the description names the settings file, which is known first after
    // parsing.
    parser.setApplicationDescription(
        QStringLiteral("Ringer fordonsregistrets telefontjänst med ett modem och knappar in "
                       "bilens registreringsnummer, så att svaret kommer per fax.\n\n") +
        SettingsText(outcome.settings));
    Print(out, parser.helpText());
    outcome.exit_code = 0;
  } else if (parser.isSet(version)) {
    Print(out, QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                             QCoreApplication::applicationVersion()));
    outcome.exit_code = 0;
  } else if (parser.isSet(ports)) {
    Print(out, PortsText(outcome.settings, parser.isSet(probe), lock_folder));
    outcome.exit_code = 0;
  } else if (parser.isSet(history_export)) {
    outcome.exit_code =
        ExportHistoryCommand(parser.value(history_export), outcome.settings, out, err);
  }
  return outcome;
}

}  // namespace pelmora
