// The windows the start benchmark holds the program against, built with the same Qt and flags.
// Without an argument, one bare QWidget: the least a Qt program with a window does. With --label,
// one QLabel: a bare QWidget draws no text, so it never loads a font, which any window with a
// word on it must. With --widgets, the reference the bounds are set against: a main window with
// the main window's kinds of widgets (a menu bar with one menu, a label, a masked line edit, a
// push button), so that what the program adds beyond Qt's own cost for such a window shows.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<QWidget> WindowWithWidgets() {
  auto window = std::make_unique<QMainWindow>();
  window->setWindowTitle(QStringLiteral("Pelmora"));
  QMenu* menu = window->menuBar()->addMenu(QStringLiteral("&Arkiv"));
  menu->addAction(QStringLiteral("&Avsluta"));
  auto* central = new QWidget(window.get());
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(new QLabel(QStringLiteral("Mata in Bilens Regnr"), central));
  auto* registration = new QLineEdit(central);
  registration->setInputMask(QStringLiteral(">LLL999; "));
  layout->addWidget(registration);
  layout->addWidget(new QPushButton(QStringLiteral("Ring Upp"), central));
  window->setCentralWidget(central);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const char* kind = argc > 1 ? argv[1] : "";
  std::unique_ptr<QWidget> window;
  if (std::strcmp(kind, "--widgets") == 0) {
    window = WindowWithWidgets();
  } else if (std::strcmp(kind, "--label") == 0) {
    window = std::make_unique<QLabel>(QStringLiteral("Registreringsnummer"));
  } else {
    window = std::make_unique<QWidget>();
  }
  window->show();
  return QApplication::exec();
}
