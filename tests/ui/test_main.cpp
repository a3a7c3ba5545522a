/*
 * Runs the registered tests under one QApplication.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include "ui/application.h"

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform when constructed; a nonempty value is
  // kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  pelmora::ui::Application::Initialize(app);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
