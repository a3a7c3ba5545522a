#pragma once
// A fax received by Pelmora's receiver from the simulated registry, and the checks its tests
// share: the reception run to its end as the window runs it, and a page file compared pixel by
// pixel with the page sent.

#include <poll.h>

#include <chrono>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fax/fax_pages.h"
#include "fax/fax_receiver.h"
#include "fax_line.h"
#include "platform/errors.h"

namespace pelmora::test_support {

class RecordingFaxView : public FaxReceiverView {
 public:
  void ShowState(std::string_view text) override { states.emplace_back(text); }
  void ShowProgress(const FaxProgress& progress) override { progress_seen.push_back(progress); }
  void ShowPage(const std::string& path) override { pages.push_back(path); }
  void ShowFailure(std::string_view message) override { failures.emplace_back(message); }

  std::vector<std::string> states;
  std::vector<FaxProgress> progress_seen;
  std::vector<std::string> pages;
  std::vector<std::string> failures;
};

// Follows the reception until it ends, as the window's notifier would; false when it has not
// ended within `bound`, which only turns a hang into a failure.
inline bool RunReceptionToEnd(FaxReceiver& receiver, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (receiver.Running() && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{receiver.OutputFd(), POLLIN, 0};
    ::poll(&ready, 1, 200);
    try {
      receiver.ReadOutput();
    } catch (const Error&) {
      // A view that raised; the reception goes on.
    }
  }
  return !receiver.Running();
}

// How many pixels of the page file differ from `sent`, each row of a standard page standing for
// two of the file's fine rows as the window shows it; -1 when the sizes differ.
inline long DifferingFromSent(const std::string& path, const faxsim::FaxPage& sent) {
  const std::string bitmap = PageBitmap(path);
  std::istringstream header(bitmap);
  std::string magic;
  int width = 0;
  int height = 0;
  header >> magic >> width >> height;
  const int scale = sent.rows_per_inch == faxsim::FaxPage::kNormal ? 2 : 1;
  if (magic != "P4" || width != faxsim::FaxPage::kWidth || height != sent.height * scale) {
    return -1;
  }
  const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
  const std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
  return DifferingPixels(sent, [&](int x, int y) {
    const auto byte = static_cast<unsigned char>(bitmap[start + y * scale * row + x / 8]);
    return (byte >> (7 - x % 8)) & 1;
  });
}

}  // namespace pelmora::test_support
