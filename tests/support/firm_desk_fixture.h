#pragma once
// One desk of the firm, for the tests and the benchmark: a settings file, data and lock folders
// and a modem of its own, and a session on them with quiet windows, showing the firm's queue
// through a view of the caller's kind (one with a `watched` descriptor, as the window's notifier
// watches).

#include <poll.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "modem_pty.h"
#include "quiet_call.h"
#include "scoped_env.h"
#include "session/session.h"
#include "temp_folder.h"

namespace pelmora::test_support {

class QuietAnswerView : public FaxAnswerView {
 public:
  void ShowAnswerStatus(std::string_view) override {}
  void StartWatchingAnswer() override {}
  void StopWatchingAnswer() override {}
};

// Whether `fd` turned readable within `ms`.
inline bool ReadableWithin(int fd, int ms) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, ms) == 1;
}

template <typename FirmView>
struct DeskOfTheFirm {
  DeskOfTheFirm(TempFolder& folder, const std::string& name, const std::string& settings)
      : ini(folder.File(name + "/pelmora.ini")) {
    modem.CloseSlave();
    std::filesystem::create_directories(folder.File(name + "/lock"));
    WriteBytes(ini, settings + "[Ports]\r\nCOM1=" + modem.SlavePath() + "\r\n");
    const ScopedEnv data("XDG_DATA_HOME", folder.File(name + "/data").c_str());
    session = std::make_unique<Session>(ini, folder.File(name + "/lock"));
    session->LoadSettings();
    session->AttachCall(controls, boxes);
    session->AttachAnswerView(answer);
    session->AttachFirmView(view);
  }
  ~DeskOfTheFirm() {
    session->DetachFirmView(view);
    session->DetachAnswerView(answer);
    session->DetachCall(controls);
  }
  DeskOfTheFirm(const DeskOfTheFirm&) = delete;
  DeskOfTheFirm& operator=(const DeskOfTheFirm&) = delete;

  // The dial line the modem received, whole.
  std::string DialLine() {
    std::string line;
    while (line.find("\r\n") == std::string::npos) {
      const std::string more = modem.Receive(1);
      if (more.empty()) break;
      line += more;
    }
    return line;
  }
  // What the queue's socket told, as the window's notifier would hand it on; waits for it.
  void Woken() {
    ReadableWithin(view.watched, 10000);
    session->FirmWake();
  }

  std::string ini;
  ModemPty modem;
  std::unique_ptr<Session> session;
  QuietControls controls;
  RecordedBoxes boxes;
  QuietAnswerView answer;
  FirmView view;
};

}  // namespace pelmora::test_support
