#include "ui/application.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

#include "platform/errors.h"
#include "ui/labels.h"
#include "ui/qt_message_boxes.h"
#include "ui/text.h"

// The pictures are compiled into the window library, a static one: naming its resources keeps
// the linker from leaving them out of the program. Outside any namespace, as the macro wants.
static void InitResources() {
  Q_INIT_RESOURCE(resources);
}

namespace pelmora::ui {
namespace {

MessageBoxes* boxes = nullptr;

}  // namespace

void Application::Initialize(QApplication& app) {
  InitResources();
  QApplication::setApplicationName(Title());
  QApplication::setApplicationVersion(Version());
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/pelmora.png")));
  // The windows were laid out for an 8-point "MS Sans Serif"; Liberation Sans has close metrics.
  QFont::insertSubstitutions(
      QStringLiteral("MS Sans Serif"),
      {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  app.setFont(font);
  InstallLabelAccessibility();
}

QString Application::Title() {
  return QStringLiteral("Pelmora");
}

QString Application::Version() {
  return QStringLiteral("1.2.0.0");
}

MessageBoxes& Application::Boxes() {
  static QtMessageBoxes qt_boxes;
  return boxes ? *boxes : qt_boxes;
}

void Application::SetBoxes(MessageBoxes* replacement) {
  boxes = replacement;
}

void Application::ShowException(const std::exception& error) {
  Boxes().Show(ToCp1252(Title()), ErrorBoxText(error.what()), MessageIcon::Error,
               MessageButtons::Ok);
}

}  // namespace pelmora::ui
