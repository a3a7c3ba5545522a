#include "ui/graphical_session.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace pelmora::ui {
namespace {

QtMessageHandler previous_handler = nullptr;

void TellAndExitOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fputs(NoGraphicalSessionText(), stderr);
    std::fflush(stderr);
    // Qt's own state is broken at this point: nothing more of it may run.
    std::_Exit(kNoGraphicalSession);
  }
  if (previous_handler != nullptr) previous_handler(type, context, text);
}

}  // namespace

const char* NoGraphicalSessionText() {
  return "Pelmora är ett skrivbordsprogram och behöver en grafisk session (X11 eller Wayland), "
         "men hittar ingen.\n"
         "Starta det i skrivbordet. Utan skrivbord fungerar bara --help, --version och --ports.\n";
}

bool GraphicalSessionNamed() {
#ifdef Q_OS_WIN
  // Windows' desktop is always there for a program the user starts.
  return true;
#endif
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

DisplayFailureTold::DisplayFailureTold() {
  previous_handler = qInstallMessageHandler(TellAndExitOnFatal);
}

DisplayFailureTold::~DisplayFailureTold() {
  qInstallMessageHandler(previous_handler);
  previous_handler = nullptr;
}

}  // namespace pelmora::ui
