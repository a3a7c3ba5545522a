// The least a Qt program with a window does: one QWidget, shown. The start benchmark holds the
// program's start and memory against this one's, built with the same Qt and flags. With --text the
// window is one QLabel instead, for a second reference: a bare QWidget draws no text, so it never
// loads a font, which any window with a word on it must.

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
  const std::unique_ptr<QWidget> window =
      text ? std::make_unique<QLabel>(QStringLiteral("Registreringsnummer"))
           : std::make_unique<QWidget>();
  window->show();
  return QApplication::exec();
}
