#include <QCoreApplication>

#include <gtest/gtest.h>

#include "ui/application.h"

// As the program handles its command line: an application object that needs no display, with the
// program's name and version.
int main(int argc, char** argv) {
  const QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(pelmora::ui::Application::Title());
  QCoreApplication::setApplicationVersion(pelmora::ui::Application::Version());
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
