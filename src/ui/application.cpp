#include "ui/application.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

#include "platform/errors.h"
#include "ui/labels.h"
#include "ui/qt_message_boxes.h"
#include "ui/style.h"
#include "ui/text.h"

// The pictures are compiled into the window library, a static one: naming its resources keeps
// the linker from leaving them out of the program. Outside any namespace, as the macro wants.
static void InitResources() {
  Q_INIT_RESOURCE(resources);
}

namespace pelmora::ui {
namespace {

MessageBoxes* boxes = nullptr;

// Read as the PNG it is: told nothing else, Qt's image reader loads every image-format plugin
// installed to find out what a picture is, at each start.
QImage ReadPng(const QString& file) {
  QImageReader reader(file, "png");
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

// A modal window minimised would leave the window it blocks with nothing on screen to close or
// answer, and some window managers offer minimising whatever the window asks for: every modal
// window (message boxes, the dialogs, the file chooser) comes straight back.
class ModalWindowsStayUp : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange) {
      auto* window = qobject_cast<QWidget*>(watched);
      if (window && window->isWindow() && window->isModal() && window->isMinimized()) {
        QMetaObject::invokeMethod(
            window,
            [window] { window->setWindowState(window->windowState() & ~Qt::WindowMinimized); },
            Qt::QueuedConnection);
      }
    }
    return false;
  }
};

#ifdef Q_OS_WIN
// Windows draws "MS Sans Serif" from a bitmap font, which Qt 6 neither smooths nor scales to a
// display set above 100 %: the windows laid out for it take its TrueType successor, "Microsoft
// Sans Serif", of the same measure (Arial, or Liberation Sans where Windows' own fonts are
// missing, as under Wine).
const QStringList kDialogFamilies = {QStringLiteral("Microsoft Sans Serif"),
                                     QStringLiteral("Arial"), QStringLiteral("Liberation Sans")};

class TrueTypeDialogFont : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->testAttribute(Qt::WA_SetFont) &&
          widget->font().families() == QStringList{QStringLiteral("MS Sans Serif")}) {
        QFont font = widget->font();
        font.setFamilies(kDialogFamilies);
        widget->setFont(font);
      }
    }
    return false;
  }
};
#endif

}  // namespace

void Application::Initialize(QApplication& app) {
  InitResources();
  QApplication::setApplicationName(Title());
  QApplication::setApplicationVersion(Version());
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(ReadPng(QStringLiteral(":/pelmora.png")))));
  QApplication::setStyle(new StyleWithPicturesReadWhenDrawn(QApplication::style()->name()));
  // The windows were laid out for an 8-point "MS Sans Serif"; Liberation Sans has close metrics.
  QFont::insertSubstitutions(
      QStringLiteral("MS Sans Serif"),
      {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
#ifdef Q_OS_WIN
  font.setFamilies(kDialogFamilies);
  // Drawn through DirectWrite, hinted only up and down: letters keep their shapes at any display
  // scale (GDI's full hinting drops a one-dot stem such as Liberation Sans' "I" at this size).
  font.setHintingPreference(QFont::PreferVerticalHinting);
  app.installEventFilter(new TrueTypeDialogFont(&app));
#endif
  app.setFont(font);
  InstallLabelAccessibility();
  app.installEventFilter(new ModalWindowsStayUp(&app));
}

QString Application::Title() {
  return QStringLiteral("Pelmora");
}

QString Application::Version() {
  // The version the build and the package carry.
  return QStringLiteral(PELMORA_VERSION);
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
