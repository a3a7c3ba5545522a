// Pelmora: from a car's registration number to the registry's fax answer, by modem.

#include <QApplication>

#include "settings/settings.h"
#include "ui/about_box.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"

int main(int argc, char** argv) {
  using namespace pelmora::ui;
  QApplication app(argc, argv);
  Application::Initialize(app);

  TfrmMain frmMain(pelmora::ProgramIniPath());
  TfrmSettings frmSettings(frmMain);
  DesktopLinkOpener opener;
  TAboutBox AboutBox(frmMain, opener);
  frmMain.SetDialogs(&frmSettings, &AboutBox);

  frmMain.show();
  return QApplication::exec();
}
