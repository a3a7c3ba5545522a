#pragma once
// What the window tests share: message boxes that answer at once and a temporary settings folder.

#include <QApplication>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_box.h"
#include "scoped_env.h"
#include "session/session.h"
#include "temp_folder.h"
#include "ui/application.h"
#include "ui/text.h"

namespace pelmora::ui::testing_support {

struct ShownBox {
  QString caption;
  QString text;
  MessageIcon icon;
  MessageButtons buttons;
};

// Records each box and answers it with `answer`; `on_show` runs while the box would be up.
class FakeBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(std::string_view caption, std::string_view text, MessageIcon icon,
                     MessageButtons buttons) override {
    shown.push_back({ToQString(caption), ToQString(text), icon, buttons});
    if (on_show) on_show(shown.back());
    return answer;
  }

  std::vector<ShownBox> shown;
  MessageAnswer answer = MessageAnswer::Ok;
  std::function<void(const ShownBox&)> on_show;
};

// Puts FakeBoxes in place for the test, a temporary folder for its settings file, the modem
// line's lock files and the data folder, and a session on them for the windows.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Application::SetBoxes(&boxes_); }
  void TearDown() override { Application::SetBoxes(nullptr); }

  // Writes the settings file; `content` is Windows-1252 bytes.
  void WriteIni(const std::string& content) { test_support::WriteBytes(ini_, content); }

  // The settings file's bytes; empty when there is none.
  std::string ReadIni() const { return test_support::ReadBytes(ini_).value_or(""); }

  // A folder made in the test's own; its path.
  static std::string MadeFolder(const std::string& path) {
    std::filesystem::create_directory(path);
    return path;
  }

  FakeBoxes boxes_;
  test_support::TempFolder folder_;
  // The data folder, where the session keeps its history, in the test's own.
  std::string data_home_ = folder_.File("data");
  test_support::ScopedEnv data_home_env_{"XDG_DATA_HOME", data_home_.c_str()};
  std::string ini_ = folder_.File("pelmora.ini");
  std::string lock_folder_ = MadeFolder(folder_.File("lock"));
  Session session_{ini_, lock_folder_};
};

}  // namespace pelmora::ui::testing_support
