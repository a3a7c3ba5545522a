#pragma once
// efax as the other fax machine in a test: how it is started to receive or send, and the pages it
// wrote, read back through efix as bitmaps.

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "fax_page.h"

namespace pelmora::test_support {

// efax receiving on `port`: its modem answers by itself on the first ring (S0=1) while efax waits
// (-w), one file per page under `pattern` (".001", ...); its log names the frames, the lines
// received and the modem's answers.
inline std::vector<std::string> EfaxReceiving(const std::string& port, const std::string& pattern) {
  return {"efax", "-d", port, "-jS0=1", "-w", "-r", pattern, "-v", "ewinfm"};
}

// efax dialling `number` on `port` and sending the page file `page` (a PBM). Its header line
// above the page is left blank.
inline std::vector<std::string> EfaxSending(const std::string& port, const std::string& number,
                                            const std::string& page) {
  return {"efax", "-d", port, "-h", "", "-v", "ewinfm", "-t", number, page};
}

// The page in an efax page file as a bitmap; none when efix cannot read it.
inline std::optional<faxsim::FaxPage> ReadEfaxPage(const std::string& path) {
  ChildProcess efix({"efix", "-o", "pbm", path}, /*separate_errors=*/true);
  if (efix.Wait(std::chrono::seconds(30)) != 0) return std::nullopt;
  const std::string& pbm = efix.Output();
  // A raw PBM: "P4\n<width> <height>\n", then rows of bits, a set bit black.
  std::istringstream header(pbm);
  std::string magic;
  int width = 0;
  int height = 0;
  header >> magic >> width >> height;
  if (magic != "P4" || width != faxsim::FaxPage::kWidth || height <= 0) return std::nullopt;
  const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
  const std::size_t row = faxsim::FaxPage::kWidth / 8;
  if (pbm.size() < start + row * static_cast<std::size_t>(height)) return std::nullopt;
  faxsim::FaxPage page;
  page.height = height;
  page.pixels.resize(static_cast<std::size_t>(height) * faxsim::FaxPage::kWidth);
  for (std::size_t i = 0; i < page.pixels.size(); ++i) {
    page.pixels[i] = (static_cast<unsigned char>(pbm[start + i / 8]) >> (7 - i % 8)) & 1;
  }
  return page;
}

// The rows of `received` from `first_row` on that differ from `sent`'s, plus the rows missing.
inline int DifferingRows(const faxsim::FaxPage& sent, const faxsim::FaxPage& received,
                         int first_row = 0) {
  int differing = 0;
  for (int y = 0; y < sent.height; ++y) {
    const int at = first_row + y;
    if (at >= received.height) {
      differing += sent.height - y;
      break;
    }
    const auto row = [](const faxsim::FaxPage& page, int r) {
      return page.pixels.begin() + static_cast<std::ptrdiff_t>(r) * faxsim::FaxPage::kWidth;
    };
    if (!std::equal(row(sent, y), row(sent, y) + faxsim::FaxPage::kWidth, row(received, at))) {
      ++differing;
    }
  }
  return differing;
}

}  // namespace pelmora::test_support
