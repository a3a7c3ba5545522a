#pragma once
// The program's command line: the options that only print something and end the program, and the
// settings file to use.

#include <QStringList>
#include <optional>
#include <string>

#include "line/modem_line.h"
#include "settings/settings_location.h"

namespace pelmora {

struct CommandLineOutcome {
  std::optional<int> exit_code;  // set when the program ends here, without a window
  SettingsLocation settings;     // otherwise: where the settings file lives
};

// Reads `arguments` (the program's name first). Help, version and the port report are added to
// `out`, for standard output; a mistake to `err`, for standard error, with exit code 2 (and 3 from
// --history-export for a [History] setting it refuses, having written nothing). Text, not
// streams: the window's start then never sets up C++'s standard streams and their locale. Needs an
// application object for the name and version. The port report and its probe look for other
// programs' lock files in `lock_folder` (where the modem line's lock files go), and the report
// tells when it cannot be written.
CommandLineOutcome HandleCommandLine(const QStringList& arguments, std::string& out,
                                     std::string& err,
                                     const std::string& lock_folder = std::string(kLockFolder));

}  // namespace pelmora
