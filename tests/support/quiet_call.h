#pragma once
// A window for the call and one for the fax reception that show nothing, and message boxes that
// only record what they would say: for tests that drive the call and the reception through the
// session and look at the port, the line and the boxes.

#include <string>
#include <string_view>
#include <vector>

#include "call/call_control.h"
#include "fax/fax_receiver.h"
#include "platform/message_box.h"

namespace pelmora::test_support {

class QuietControls : public CallControls {
 public:
  void SetEntryReadOnly(bool) override {}
  void FocusEntryAndSelectAll() override {}
  void SetClearEnabled(bool) override {}
  void SetCallButtonCaption(std::string_view text) override { caption = text; }
  void StartTimer() override {}
  void StopTimer() override {}
  int ProgressPosition() const override { return 0; }
  void SetProgressPosition(int) override {}
  void WatchPort(int fd) override { watched = fd; }
  void StopWatchingPort() override { watched = -1; }

  std::string caption;
  int watched = -1;  // the port the call watches for the modem's answers; -1 when none
};

class QuietView : public FaxReceiverView {
 public:
  void ShowState(std::string_view) override {}
  void ShowPage(const std::string&) override {}
  void ShowFailure(std::string_view) override {}
};

// Records the caption and the text of each box and answers OK.
class RecordedBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(std::string_view caption, std::string_view text, MessageIcon,
                     MessageButtons) override {
    captions.emplace_back(caption);
    shown.emplace_back(text);
    return MessageAnswer::Ok;
  }

  std::vector<std::string> captions;
  std::vector<std::string> shown;
};

}  // namespace pelmora::test_support
