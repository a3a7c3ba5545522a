#pragma once
// The registry's fax call-back on the line of a ModemPty: it rings in a thread of its own and sends
// the answer page (or pages) to whatever answers, as fast as the program answering lets it.

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fax_callback.h"
#include "fax_page.h"
#include "modem_pty.h"

namespace pelmora::test_support {

class FaxCallBackLine {
 public:
  // `pages` answer pages for `registration`, at fine resolution or standard; the sender offers and
  // goes wrong as `options` say. The TIFF is written in `folder`.
  FaxCallBackLine(const ModemPty& modem, const std::string& folder, const std::string& registration,
                  int pages = 1, faxsim::CallBackOptions options = {}, bool fine = true)
      : options_(std::move(options)) {
    sent_ = faxsim::Answer(registration, pages);
    if (!fine) {
      for (auto& page : sent_) page = faxsim::AtNormalResolution(page);
    }
    options_.page_file = folder + "/answer.tif";
    options_.result = &result_;
    // Short rings: the receiver is up within a second, and a test that never answers gives up soon.
    options_.rings = 15;
    options_.ring_interval_ms = 1000;
    faxsim::WriteTiff(sent_, options_.page_file);
    const int master = modem.Master();
    thread_ = std::thread(
        [this, master] { outcome_ = faxsim::RunFaxCallBack(master, options_, report_); });
  }
  ~FaxCallBackLine() { Join(); }
  FaxCallBackLine(const FaxCallBackLine&) = delete;
  FaxCallBackLine& operator=(const FaxCallBackLine&) = delete;

  // Waits for the call to be over (the call-back bounds it itself) and answers how it went.
  faxsim::CallBackOutcome Outcome() {
    Join();
    return outcome_;
  }
  std::string Report() {
    Join();
    return report_.str();
  }

  const faxsim::FaxPage& Sent(int index) const { return sent_[static_cast<std::size_t>(index)]; }
  // What the sender says was agreed and how the call ended.
  const faxsim::CallBackResult& Result() {
    Join();
    return result_;
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::vector<faxsim::FaxPage> sent_;
  faxsim::CallBackOptions options_;
  faxsim::CallBackResult result_;
  std::ostringstream report_;
  faxsim::CallBackOutcome outcome_ = faxsim::CallBackOutcome::kFailed;
  std::thread thread_;
};

// How many pixels of `sent` differ from the received page, given as rows of black (true) pixels.
template <typename BlackAt>
long DifferingPixels(const faxsim::FaxPage& sent, BlackAt black_at) {
  long differing = 0;
  for (int y = 0; y < sent.height; ++y) {
    for (int x = 0; x < faxsim::FaxPage::kWidth; ++x) {
      if (sent.Black(x, y) != black_at(x, y)) ++differing;
    }
  }
  return differing;
}

inline long BlackPixels(const faxsim::FaxPage& page) {
  long black = 0;
  for (auto pixel : page.pixels) black += pixel;
  return black;
}

}  // namespace pelmora::test_support
