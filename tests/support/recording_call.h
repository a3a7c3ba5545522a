#pragma once
// A window for the call that records everything the call tells it, and message boxes that record
// what they would say: for tests of the call itself, on Linux and on Windows.

#include <string>
#include <string_view>
#include <vector>

#include "call/call_control.h"
#include "platform/message_box.h"

namespace pelmora::test_support {

class RecordingControls : public CallControls {
 public:
  void SetEntryReadOnly(bool read_only) override { entry_read_only = read_only; }
  void FocusEntryAndSelectAll() override { ++focus_and_select; }
  void SetClearEnabled(bool enabled) override { clear_enabled = enabled; }
  void SetCallButtonCaption(std::string_view text) override { caption = text; }
  void StartTimer() override { timer_running = true; }
  void StopTimer() override { timer_running = false; }
  int ProgressPosition() const override { return progress; }
  void SetProgressPosition(int position) override { progress = position; }
  void WatchPort(int fd) override {
    watching = true;
    watched = fd;
  }
  void StopWatchingPort() override {
    watching = false;
    watched = -1;
  }

  bool entry_read_only = false;
  int focus_and_select = 0;
  bool clear_enabled = true;
  std::string caption{kCaptionIdle};
  bool timer_running = false;
  int progress = 0;
  bool watching = false;
  int watched = -1;  // the descriptor the window would watch; -1 also where the port has none
};

// Records each box as "caption|text", with the icon and buttons of the last, and answers OK.
class RecordingBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(std::string_view caption, std::string_view text, MessageIcon icon,
                     MessageButtons buttons) override {
    shown.push_back(std::string(caption) + "|" + std::string(text));
    last_icon = icon;
    last_buttons = buttons;
    return MessageAnswer::Ok;
  }
  std::vector<std::string> shown;
  MessageIcon last_icon{};
  MessageButtons last_buttons{};
};

}  // namespace pelmora::test_support
