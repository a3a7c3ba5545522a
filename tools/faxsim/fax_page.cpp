#include "fax_page.h"

#include <tiffio.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "call/keypad.h"

namespace pelmora::faxsim {
namespace {

// A 5 x 7 block font, each row five cells wide ('#' black). Enough for the answer's words.
struct Glyph {
  char ch;
  std::array<const char*, 7> rows;
};

constexpr Glyph kFont[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {':', {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
};

// Å, Ä and Ö: the plain letter with a mark drawn in the two rows above it.
struct Accented {
  char ch;
  char base;
  std::array<const char*, 2> mark;
};

constexpr Accented kAccented[] = {
    {'\xC5', 'A', {"..#..", ".#.#."}},
    {'\xC4', 'A', {".#.#.", "....."}},
    {'\xD6', 'O', {".#.#.", "....."}},
};

constexpr int kCell = 10;            // pixels per font cell
constexpr int kAdvance = 6 * kCell;  // five cells and a gap
constexpr int kLineHeight = 12 * kCell;
constexpr int kMargin = 100;

const Glyph* FindGlyph(char ch) {
  for (const Glyph& glyph : kFont) {
    if (glyph.ch == ch) return &glyph;
  }
  return nullptr;
}

void FillCell(FaxPage& page, int x, int y) {
  for (int dy = 0; dy < kCell; ++dy) {
    const int row = y + dy;
    if (row < 0 || row >= page.height) continue;
    for (int dx = 0; dx < kCell; ++dx) {
      const int column = x + dx;
      if (column < 0 || column >= FaxPage::kWidth) continue;
      page.pixels[static_cast<std::size_t>(row) * FaxPage::kWidth + column] = 1;
    }
  }
}

void DrawRows(FaxPage& page, const char* const* rows, int count, int x, int y) {
  for (int r = 0; r < count; ++r) {
    for (int c = 0; c < 5; ++c) {
      if (rows[r][c] == '#') FillCell(page, x + c * kCell, y + r * kCell);
    }
  }
}

// Draws `ch` with its top-left corner (below the mark rows) at x, y.
void DrawChar(FaxPage& page, char ch, int x, int y) {
  for (const Accented& accented : kAccented) {
    if (accented.ch == ch) {
      DrawRows(page, accented.mark.data(), 2, x, y - 3 * kCell);
      ch = accented.base;
    }
  }
  if (const Glyph* glyph = FindGlyph(ch)) DrawRows(page, glyph->rows.data(), 7, x, y);
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

}  // namespace

FaxPage DrawPage(const std::vector<std::string>& lines, int height) {
  FaxPage page;
  page.height = height;
  page.pixels.assign(static_cast<std::size_t>(height) * FaxPage::kWidth, 0);
  int y = kMargin + 3 * kCell;  // room for the marks of Å, Ä and Ö on the first line
  for (const std::string& line : lines) {
    int x = kMargin;
    for (char ch : line) {
      DrawChar(page, ch, x, y);
      x += kAdvance;
    }
    y += kLineHeight;
  }
  return page;
}

FaxPage AnswerPage(std::string_view registration, int page, int pages) {
  std::vector<std::string> lines{"FORDONSREGISTRET", "SVAR P\xC5 F\xD6RFR\xC5GAN", "",
                                 "REGNR: " + std::string(registration)};
  if (page == 1) {
    lines.insert(lines.end(),
                 {"STATUS: I TRAFIK", "F\xD6RS\xC4KRAD: JA", "BESIKTIGAD: 2026-05-14"});
  } else {
    lines.insert(lines.end(), {"\xC4GARE: 1", "SKATT: BETALD"});
  }
  lines.insert(lines.end(), {"", "SIMULERAT SVAR"});
  if (pages > 1) lines.push_back("SIDA " + std::to_string(page) + " AV " + std::to_string(pages));
  return DrawPage(lines, 2200);  // a letter-sized page at 196 lines per inch
}

std::vector<FaxPage> Answer(std::string_view registration, int pages) {
  std::vector<FaxPage> answer;
  for (int page = 1; page <= pages; ++page) answer.push_back(AnswerPage(registration, page, pages));
  return answer;
}

void WriteTiff(const std::vector<FaxPage>& pages, const std::string& path) {
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "w"));
  if (!tiff) throw std::runtime_error("cannot create " + path);
  TIFF* t = tiff.get();
  const auto count = static_cast<std::uint16_t>(pages.size());
  for (std::uint16_t number = 0; number < count; ++number) {
    const FaxPage& page = pages[number];
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(FaxPage::kWidth));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(page.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(page.height));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0f);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, number, count);

    std::vector<std::uint8_t> row(FaxPage::kWidth / 8);
    for (int y = 0; y < page.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < FaxPage::kWidth; ++x) {
        if (page.Black(x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
      if (TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
        throw std::runtime_error("cannot write " + path);
      }
    }
    if (!TIFFWriteDirectory(t)) throw std::runtime_error("cannot write " + path);
  }
}

std::string RegistrationFromDialLine(std::string_view line) {
  const std::size_t hash = line.find('#');
  if (hash == std::string_view::npos) return "";
  std::string_view rest = line.substr(hash + 1);
  while (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
  const std::size_t end = rest.find('#');
  if (end == std::string_view::npos) return "";
  const std::string_view code = rest.substr(0, end);
  if (code.size() < 3) return "";

  // The last three characters are keyed as they are; before them, each pair is key and place.
  Keypad keypad;
  keypad.BuildTable();
  std::string registration;
  const std::string_view pairs = code.substr(0, code.size() - 3);
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const int key = pairs[i] - '0';
    const int place = pairs[i + 1] - '1';
    if (key < 0 || key >= KeyCount || place < 0 || place >= KeyLength(key)) return "";
    registration += keypad.Table()[static_cast<std::size_t>(key)][static_cast<std::size_t>(place)];
  }
  registration += code.substr(code.size() - 3);
  return registration;
}

}  // namespace pelmora::faxsim
