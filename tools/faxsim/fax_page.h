#pragma once
// The page the simulated registry faxes back: a few lines of large block letters on a fax-sized
// bitmap, written as a Group 4 TIFF that a fax terminal can send.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::faxsim {

// A one-bit page, one byte per pixel (1 = black), fax resolution 204 x 196 dpi.
struct FaxPage {
  static constexpr int kWidth = 1728;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  bool Black(int x, int y) const { return pixels[static_cast<std::size_t>(y) * kWidth + x] != 0; }
};

// Lays out `lines` (Windows-1252, upper-case letters, digits, Å, Ä, Ö, some punctuation; other
// characters show as blanks) top to bottom on a page of `height` rows.
FaxPage DrawPage(const std::vector<std::string>& lines, int height);

// Page `page` of `pages` of the registry's answer for `registration` (as dialled, e.g. "ABC123").
FaxPage AnswerPage(std::string_view registration, int page = 1, int pages = 1);

// The whole answer, page by page.
std::vector<FaxPage> Answer(std::string_view registration, int pages);

// Writes `pages` as one TIFF, a directory per page, Group 4 compressed. Throws
// std::runtime_error.
void WriteTiff(const std::vector<FaxPage>& pages, const std::string& path);

// The registration number inside a dial line: the code keyed after the first '#', its letter
// pairs turned back into letters. Empty when the line holds no such code.
std::string RegistrationFromDialLine(std::string_view line);

}  // namespace pelmora::faxsim
