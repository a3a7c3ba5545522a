// The least a Qt program with a window does: one QWidget, shown. The start benchmark holds the
// program's start and memory against this one's, built with the same Qt and flags.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.show();
  return QApplication::exec();
}
