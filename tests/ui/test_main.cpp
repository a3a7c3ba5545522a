#include <QApplication>
#include <QFontDatabase>
#include <vector>

#include <gtest/gtest.h>

#include "ui/application.h"

int main(int argc, char** argv) {
  // Headless unless a platform is named. Asked for as an option rather than put into the
  // environment: under Wine, a change to the environment before Qt has looked up the fonts leaves
  // it with none.
  std::vector<char*> qt_args(argv, argv + argc);
  char platform_option[] = "-platform";
  char offscreen[] = "offscreen";
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qt_args.insert(qt_args.begin() + 1, {platform_option, offscreen});
  }
  int qt_argc = static_cast<int>(qt_args.size());
  qt_args.push_back(nullptr);
  QApplication app(qt_argc, qt_args.data());
  pelmora::ui::Application::Initialize(app);
  // The fonts are looked up now, before any test changes the environment (see above).
  QFontDatabase::families();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
