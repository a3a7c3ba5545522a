/*
 * Turns a registration number into a made-up vehicle answer and draws it as fax pages. A hash of
 * the number picks the particulars, AnswerLines words them as Windows-1252 bytes, and DrawPage
 * renders them with FreeType into a page holding one element per pixel, 1 for black. WriteTiff and
 * Pbm pack such pages into eight pixels a byte, the TIFF with one directory per page as the
 * call-back's page_file expects. RegistrationFromDialLine works the other way, recovering the
 * number from the digits a caller dialled. The same number gives the same answer each time, since
 * nothing but the number and the page count goes into it.
 */
#include "fax_page.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>

#include "call/keypad.h"
#include "platform/cp1252.h"

namespace pelmora::faxsim {
namespace {

// Debian's fonts-dejavu-core puts it here.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// At 196 rows an inch, 12 points come to 12 * 196 / 72, about 33 rows; kLineHeight is a fixed
// count of rows, so a new type size needs a new line height too.
constexpr int kPoints = 12;
constexpr int kLineHeight = 52;  // rows: about one and a half times the type size at 196 dpi
constexpr int kMargin = 150;     // about three quarters of an inch

struct LibraryDone {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDone {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// Sets the glyph's rendered coverage on the page, black where it is at least half covered, as a
// fax machine's scanner decides.
void Blit(FaxPage& page, const FT_Bitmap& bitmap, int left, int top) {
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const int y = top + static_cast<int>(row);
    if (y < 0 || y >= page.height) continue;
    // Rows are pitch bytes apart, which can be more than the width because FreeType may pad them.
    const unsigned char* coverage = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    for (unsigned column = 0; column < bitmap.width; ++column) {
      const int x = left + static_cast<int>(column);
      // Whatever falls outside the page is dropped, so a line too long for the page is cut at the
      // right edge, not wrapped.
      if (x < 0 || x >= FaxPage::kWidth || coverage[column] < 128) continue;
      page.pixels[static_cast<std::size_t>(y) * FaxPage::kWidth + x] = 1;
    }
  }
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// FNV-1a: the made-up particulars follow from the number alone.
std::uint32_t Hash(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (const char ch : text) {
    // Without the cast, a byte above 0x7F would be sign-extended where char is signed and change
    // the hash.
    hash ^= static_cast<unsigned char>(ch);
    hash *= 16777619u;
  }
  return hash;
}

struct Make {
  const char* name;
  std::vector<const char*> models;
};

// Built on the first call and kept for the rest of the run, so AnswerLines can hold a reference
// into it. The hash picks entries by remainder, so adding or removing a make or model changes the
// answers of existing numbers.
const std::vector<Make>& Makes() {
  static const std::vector<Make> makes{
      {"Volvo", {"V70", "XC60", "240", "S60"}},
      {"Saab", {"9-3", "9-5", "900"}},
      {"Volkswagen", {"Golf", "Passat", "Polo"}},
      {"Toyota", {"Corolla", "Yaris", "RAV4"}},
      {"Ford", {"Focus", "Mondeo"}},
      {"Opel", {"Astra", "Zafira"}},
  };
  return makes;
}

// Windows-1252 bytes, as DrawPage decodes them. The first entry is in two pieces because a hex
// escape takes in every hex digit that follows, and the "d" would become part of it.
constexpr const char* kColours[] = {
    "R\xF6"
    "d",
    "Bl\xE5",
    "Gr\xF6n",
    "Svart",
    "Vit",
    "Gr\xE5",
    "M\xF6rkbl\xE5",
    "Silver",
    "Gul",
    "Brun",
    "Beige"};
// Electric and hybrid cars only from the years they were common.
constexpr const char* kOlderFuels[] = {"Bensin", "Diesel"};
constexpr const char* kNewerFuels[] = {"Bensin", "Diesel", "El", "Etanol", "Hybrid"};

template <typename T, std::size_t N>
const T& Pick(const T (&choices)[N], std::uint32_t value) {
  return choices[value % N];
}

// The remainder keeps the number to two digits, so the text and its terminator fit the three
// bytes.
std::string TwoDigits(std::uint32_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02u", value % 100);
  return text;
}

}  // namespace

FaxPage DrawPage(const std::vector<std::string>& lines, int height) {
  FaxPage page;
  page.height = height;
  page.pixels.assign(static_cast<std::size_t>(height) * FaxPage::kWidth, 0);

  FT_Library raw_library = nullptr;
  if (FT_Init_FreeType(&raw_library) != 0) throw std::runtime_error("cannot start FreeType");
  const std::unique_ptr<FT_LibraryRec_, LibraryDone> library(raw_library);
  FT_Face raw_face = nullptr;
  if (FT_New_Face(library.get(), kFontFile, 0, &raw_face) != 0) {
    throw std::runtime_error(std::string("cannot load the font ") + kFontFile);
  }
  // Declared after the library so that it is destroyed first: FT_Done_FreeType frees the library's
  // faces as well, and the face must be released before that.
  const std::unique_ptr<FT_FaceRec_, FaceDone> face(raw_face);
  // The fax's own dots: 204 across, 196 down.
  FT_Set_Char_Size(face.get(), 0, kPoints * 64, 204, FaxPage::kFine);

  // The first baseline is row 150 + 52 = 202, the next 254; a page of 2200 rows has room for 39
  // baselines.
  int baseline = kMargin + kLineHeight;
  for (const std::string& line : lines) {
    long pen = kMargin * 64;  // in 1/64 pixels, as FreeType measures
    FT_UInt previous = 0;
    for (const char ch : line) {
      const FT_UInt glyph =
          FT_Get_Char_Index(face.get(), Cp1252ToUnicode(static_cast<unsigned char>(ch)));
      // Index 0 is the font's missing glyph, and also marks the start of a line; neither has a
      // pair to kern.
      if (previous != 0 && glyph != 0 && FT_HAS_KERNING(face.get())) {
        FT_Vector kerning{};
        FT_Get_Kerning(face.get(), previous, glyph, FT_KERNING_DEFAULT, &kerning);
        pen += kerning.x;
      }
      // Rendering gives a coverage byte per pixel, which Blit compares with one half. A glyph that
      // fails to load leaves the pen where it was.
      if (FT_Load_Glyph(face.get(), glyph, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot slot = face.get()->glyph;
        // The shift drops the fraction for drawing only; the pen keeps it, so rounding does not
        // add up along the line. bitmap_top counts upwards from the baseline while rows count
        // downwards, hence the subtraction.
        Blit(page, slot->bitmap, static_cast<int>(pen >> 6) + slot->bitmap_left,
             baseline - slot->bitmap_top);
        pen += slot->advance.x;
      }
      previous = glyph;
    }
    baseline += kLineHeight;
  }
  return page;
}

// Keeps rows 0, 2, 4 and so on, leaving the width alone. The height is rounded up to match: 2200
// rows give 1100, and 2201 give 1101.
FaxPage AtNormalResolution(const FaxPage& fine) {
  FaxPage normal;
  normal.rows_per_inch = FaxPage::kNormal;
  normal.height = (fine.height + 1) / 2;
  normal.pixels.reserve(static_cast<std::size_t>(normal.height) * FaxPage::kWidth);
  for (int y = 0; y < fine.height; y += 2) {
    const auto row = fine.pixels.begin() + static_cast<std::ptrdiff_t>(y) * FaxPage::kWidth;
    normal.pixels.insert(normal.pixels.end(), row, row + FaxPage::kWidth);
  }
  return normal;
}

// Turns about 1% of the white pixels black and 3% of the black ones white, working on its own
// copy. A seed repeats its noise with the same standard library; another library's
// bernoulli_distribution may draw differently.
FaxPage WithLineNoise(FaxPage page, unsigned seed) {
  std::mt19937 random(seed);
  std::bernoulli_distribution dirt(0.01);
  std::bernoulli_distribution dropout(0.03);
  for (auto& pixel : page.pixels) {
    if (pixel ? dropout(random) : dirt(random)) pixel ^= 1;
  }
  return page;
}

// Page 1 carries the vehicle and later pages its status, while a single-page answer carries both.
// With three pages, pages 2 and 3 differ only in the closing page number.
std::vector<std::string> AnswerLines(std::string_view registration, int page, int pages) {
  const std::uint32_t hash = Hash(registration);
  const Make& make = Makes()[hash % Makes().size()];
  const char* model = make.models[(hash >> 4) % make.models.size()];
  // Five bits of the hash give 0 to 31, so the years run from 1992 to 2023.
  const std::uint32_t year = 1992 + (hash >> 8) % 32;

  std::vector<std::string> lines{"FORDONSREGISTRET", "Svar p\xE5 f\xF6rfr\xE5gan", "",
                                 "Registreringsnummer: " + std::string(registration)};
  if (page == 1) {
    lines.insert(lines.end(),
                 {"Fordonsslag: Personbil", std::string("M\xE4rke: ") + make.name,
                  std::string("Modell: ") + model, "\xC5rsmodell: " + std::to_string(year),
                  std::string("F\xE4rg: ") + Pick(kColours, hash >> 12),
                  std::string("Drivmedel: ") +
                      (year < 2010 ? Pick(kOlderFuels, hash >> 16) : Pick(kNewerFuels, hash >> 16)),
                  "M\xE4tarst\xE4llning: " + std::to_string(500 + (hash >> 3) % 30000) + " mil"});
  }
  // Days stop at 28 so that the date exists in every month.
  if (page > 1 || pages == 1) {
    lines.insert(lines.end(),
                 {"Status: I trafik", "F\xF6rs\xE4krad: Ja",
                  "Senast besiktigad: 2025-" + TwoDigits(1 + (hash >> 20) % 12) + "-" +
                      TwoDigits(1 + (hash >> 24) % 28),
                  "Skatt: Betald", "Antal \xE4gare: " + std::to_string(1 + (hash >> 6) % 6),
                  "\xD6vrigt: Inga anm\xE4rkningar"});
  }
  lines.insert(lines.end(), {"", "Simulerat svar, inte ur n\xE5got verkligt register."});
  if (pages > 1) lines.push_back("Sida " + std::to_string(page) + " av " + std::to_string(pages));
  return lines;
}

// The separator depends on the text so far being non-empty, which holds from the second line on
// because the first is a fixed heading.
std::string AnswerText(std::string_view registration, int page, int pages) {
  std::string text;
  for (const std::string& line : AnswerLines(registration, page, pages)) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

FaxPage AnswerPage(std::string_view registration, int page, int pages) {
  // A letter-sized page at 196 lines per inch.
  return DrawPage(AnswerLines(registration, page, pages), 2200);
}

std::vector<FaxPage> Answer(std::string_view registration, int pages) {
  std::vector<FaxPage> answer;
  for (int page = 1; page <= pages; ++page) answer.push_back(AnswerPage(registration, page, pages));
  return answer;
}

// Tags are set anew for each page, as TIFFWriteDirectory finishes one directory and the next
// starts without them. On an exception the handle still closes the file.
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
    // One strip for the whole page keeps it a single T.6 stream, since each strip is coded on its
    // own.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(page.height));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(page.rows_per_inch));
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    // The tag holds the page's number, counted from zero, and the total, both 16 bits wide.
    TIFFSetField(t, TIFFTAG_PAGENUMBER, number, count);

    std::vector<std::uint8_t> row(FaxPage::kWidth / 8);
    for (int y = 0; y < page.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < FaxPage::kWidth; ++x) {
        // The leftmost pixel goes into the high bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1. Only
        // set bits are written, so the reused row has to be cleared first.
        if (page.Black(x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
      if (TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
        throw std::runtime_error("cannot write " + path);
      }
    }
    if (!TIFFWriteDirectory(t)) throw std::runtime_error("cannot write " + path);
  }
}

std::string Pbm(const FaxPage& page) {
  std::string pbm =
      "P4\n" + std::to_string(FaxPage::kWidth) + " " + std::to_string(page.height) + "\n";
  const std::size_t header = pbm.size();
  // The raster follows the header directly, and a set bit is black in P4, so pixels need no
  // inverting. Dividing the width by 8 relies on it being a multiple of 8.
  pbm.resize(header + static_cast<std::size_t>(page.height) * (FaxPage::kWidth / 8), '\0');
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < FaxPage::kWidth; ++x) {
      if (page.Black(x, y)) {
        pbm[header + static_cast<std::size_t>(y) * (FaxPage::kWidth / 8) + x / 8] |=
            static_cast<char>(0x80 >> (x % 8));
      }
    }
  }
  return pbm;
}

// Reads the code between the first '#' and the next, past any leading commas. In "#,,2131123#" the
// pairs 21 and 31 stand for the first character on keys 2 and 3, and 123 is added as it is. A
// missing '#', a code under three characters or a pair not on the keypad gives an empty string.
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
    // Places are dialled from 1, so a '0' becomes -1 and is rejected below. The key is checked
    // before KeyLength and the table use it.
    const int place = pairs[i + 1] - '1';
    if (key < 0 || key >= KeyCount || place < 0 || place >= KeyLength(key)) return "";
    registration += keypad.Table()[static_cast<std::size_t>(key)][static_cast<std::size_t>(place)];
  }
  registration += code.substr(code.size() - 3);
  return registration;
}

}  // namespace pelmora::faxsim
