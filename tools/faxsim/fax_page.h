#pragma once
// The page the simulated registry faxes back: its answer set in DejaVu Sans on a fax-sized bitmap,
// written as a Group 4 TIFF that a fax terminal can send. The text set on it is available as well,
// for comparing with what a reader of the received page finds.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::faxsim {

// A one-bit page, one byte per pixel (1 = black), 204 dots per inch across and `rows_per_inch`
// down: 196 (fine) or 98 (normal).
struct FaxPage {
  static constexpr int kWidth = 1728;
  static constexpr int kFine = 196;
  static constexpr int kNormal = 98;
  int height = 0;
  int rows_per_inch = kFine;
  std::vector<std::uint8_t> pixels;

  bool Black(int x, int y) const { return pixels[static_cast<std::size_t>(y) * kWidth + x] != 0; }
};

// Sets `lines` (Windows-1252) top to bottom in DejaVu Sans on a fine page of `height` rows.
// Characters the font lacks show as blanks. Throws std::runtime_error when the font cannot be
// loaded.
FaxPage DrawPage(const std::vector<std::string>& lines, int height);

// The same page as a fax machine sends it at normal resolution: every other row.
FaxPage AtNormalResolution(const FaxPage& fine);

// The page as a noisy line delivers it: lone black dots strewn over it and white ones in the type,
// the same for the same `seed`.
FaxPage WithLineNoise(FaxPage page, unsigned seed);

// The lines of page `page` of `pages` of the registry's answer for `registration` (as dialled,
// e.g. "ABC123"; Windows-1252): the vehicle's particulars, made up but the same every time for
// the same number.
std::vector<std::string> AnswerLines(std::string_view registration, int page = 1, int pages = 1);

// AnswerLines joined by line breaks: the text a reader of the page should find.
std::string AnswerText(std::string_view registration, int page = 1, int pages = 1);

// Page `page` of `pages` of the answer, at fine resolution.
FaxPage AnswerPage(std::string_view registration, int page = 1, int pages = 1);

// The whole answer, page by page.
std::vector<FaxPage> Answer(std::string_view registration, int pages);

// Writes `pages` as one TIFF, a directory per page, Group 4 compressed. Throws
// std::runtime_error.
void WriteTiff(const std::vector<FaxPage>& pages, const std::string& path);

// The page as a binary PBM image (P4).
std::string Pbm(const FaxPage& page);

// The registration number inside a dial line: the code keyed after the first '#', its letter
// pairs turned back into letters. Empty when the line holds no such code.
std::string RegistrationFromDialLine(std::string_view line);

}  // namespace pelmora::faxsim
