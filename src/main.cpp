// Pelmora: from a car's registration number to the registry's fax answer, by modem.

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "command_line/command_line.h"
#include "session/session.h"
#include "settings/settings_location.h"
#include "ui/about_box.h"
#include "ui/application.h"
#include "ui/graphical_session.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"
#include "ui/swedish_texts.h"

int main(int argc, char** argv) {
  using namespace pelmora::ui;
  pelmora::SettingsLocation settings;
  {
    // The options that only print must work without a display: they are handled before the
    // window system is reached, under an application object that needs none.
    const QCoreApplication command_line(argc, argv);
    const SwedishTexts swedish;
    QCoreApplication::setApplicationName(Application::Title());
    QCoreApplication::setApplicationVersion(Application::Version());
    std::string out;
    std::string err;
    pelmora::CommandLineOutcome outcome =
        pelmora::HandleCommandLine(QCoreApplication::arguments(), out, err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    if (outcome.exit_code) return *outcome.exit_code;
    settings = std::move(outcome.settings);
  }

  if (!GraphicalSessionNamed()) {
    std::fputs(NoGraphicalSessionText(), stderr);
    return kNoGraphicalSession;
  }
  std::optional<DisplayFailureTold> display_failure_told(std::in_place);
  QApplication app(argc, argv);
  display_failure_told.reset();
  Application::Initialize(app);
  const SwedishTexts swedish;
  pelmora::PrepareSettingsFile(settings);

  // The session outlives the windows that show it, and the link opener the About box.
  pelmora::Session session(settings.path);
  DesktopLinkOpener opener;
  TfrmMain frmMain(session);
  // The dialogs are made when first opened, as children of the main window, which deletes them.
  frmMain.SetDialogs([&] { return new TfrmSettings(frmMain, session); },
                     [&] { return new TAboutBox(frmMain, opener); });

  frmMain.show();
  return QApplication::exec();
}
