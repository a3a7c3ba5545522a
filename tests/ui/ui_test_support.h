#pragma once
// What the window tests share: message boxes that answer at once and a temporary settings folder.

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_box.h"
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

// Puts FakeBoxes in place for the test and a temporary folder for its settings file.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application::SetBoxes(&boxes_);
    char dir_template[] = "/tmp/pelmora-ui-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir_template));
    dir_ = dir_template;
    ini_ = (dir_ / "pelmora.ini").string();
  }

  void TearDown() override {
    Application::SetBoxes(nullptr);
    std::filesystem::remove_all(dir_);
  }

  // Writes the settings file; `content` is Windows-1252 bytes.
  void WriteIni(const std::string& content) {
    std::ofstream(ini_, std::ios::binary | std::ios::trunc) << content;
  }

  std::string ReadIni() const {
    std::ifstream in(ini_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  FakeBoxes boxes_;
  std::filesystem::path dir_;
  std::string ini_;
};

}  // namespace pelmora::ui::testing_support
