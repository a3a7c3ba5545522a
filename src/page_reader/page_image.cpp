#include "page_reader/page_image.h"

#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

namespace pelmora {
namespace {

// A fax page is 1728 dots across (2048 or 2432 on wide paper) and rarely more than a couple of
// metres long; anything much bigger is not a page, and would only cost memory.
constexpr int kMaxWidth = 5000;
constexpr int kMaxHeight = 20000;

bool Plausible(long width, long height) {
  return width > 0 && height > 0 && width <= kMaxWidth && height <= kMaxHeight;
}

// Repeats every row `times` times.
PageImage StretchRows(PageImage page, int times) {
  if (times <= 1) return page;
  PageImage tall;
  tall.width = page.width;
  tall.height = page.height * times;
  tall.black.reserve(static_cast<std::size_t>(tall.width) * static_cast<std::size_t>(tall.height));
  const auto width = static_cast<std::ptrdiff_t>(page.width);
  for (int y = 0; y < page.height; ++y) {
    const auto row = page.black.begin() + y * width;
    for (int copy = 0; copy < times; ++copy) tall.black.insert(tall.black.end(), row, row + width);
  }
  return tall;
}

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffClose {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// A damaged file is reported by what LoadPage returns; libtiff's own complaints would only clutter
// the terminal. They are counted: a file cut short gets only warnings.
int Complaint(TIFF*, void* errors, const char*, const char*, va_list) {
  ++*static_cast<int*>(errors);
  return 1;
}

// Dots an inch along one axis, from the tag and the unit; 0 when the file does not say.
double DotsPerInch(TIFF* tiff, ttag_t tag) {
  float value = 0;
  if (!TIFFGetField(tiff, tag, &value) || !(value > 0)) return 0;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  return unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
}

std::optional<PageImage> LoadTiff(const std::string& path) {
  const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return std::nullopt;
  int complaints = 0;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Complaint, &complaints);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Complaint, &complaints);
  const std::unique_ptr<TIFF, TiffClose> tiff(TIFFOpenExt(path.c_str(), "r", options.get()));
  if (!tiff) return std::nullopt;

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  if (!Plausible(width, height)) return std::nullopt;

  // libtiff turns any photometric and compression into colour; a fax's two levels come out as
  // black and white. Lines damaged on the way decode as far as they go, and the rest of the page
  // is still worth reading.
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT,
                                 0)) {
    return std::nullopt;
  }
  PageImage page;
  page.width = static_cast<int>(width);
  page.height = static_cast<int>(height);
  page.black.resize(raster.size());
  bool any_black = false;
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const std::uint32_t pixel = raster[i];
    const unsigned sum = TIFFGetR(pixel) + TIFFGetG(pixel) + TIFFGetB(pixel);
    page.black[i] = sum < 3 * 128 ? 1 : 0;
    any_black = any_black || page.black[i];
  }
  // Nothing at all decoded: a file cut short, not a blank page.
  if (complaints > 0 && !any_black) return std::nullopt;

  // Normal resolution is 98 rows an inch against 204 dots across.
  const double across = DotsPerInch(tiff.get(), TIFFTAG_XRESOLUTION);
  const double down = DotsPerInch(tiff.get(), TIFFTAG_YRESOLUTION);
  if (across > 0 && down > 0 && across > 1.5 * down) {
    return StretchRows(std::move(page), static_cast<int>(std::lround(across / down)));
  }
  return page;
}

// PBM header fields: numbers separated by blanks, with comments from '#' to the line's end.
bool ReadNumber(std::string_view data, std::size_t& at, long& number) {
  while (at < data.size()) {
    if (data[at] == '#') {
      while (at < data.size() && data[at] != '\n') ++at;
    } else if (std::strchr(" \t\r\n", data[at]) != nullptr) {
      ++at;
    } else {
      break;
    }
  }
  if (at >= data.size() || data[at] < '0' || data[at] > '9') return false;
  number = 0;
  while (at < data.size() && data[at] >= '0' && data[at] <= '9') {
    number = number * 10 + (data[at++] - '0');
    if (number > kMaxHeight) return false;
  }
  return true;
}

std::optional<PageImage> LoadPbm(std::string_view data) {
  const bool raw = data[1] == '4';
  std::size_t at = 2;
  long width = 0;
  long height = 0;
  if (!ReadNumber(data, at, width) || !ReadNumber(data, at, height) || !Plausible(width, height)) {
    return std::nullopt;
  }
  PageImage page;
  page.width = static_cast<int>(width);
  page.height = static_cast<int>(height);
  page.black.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  if (raw) {
    ++at;  // the one blank after the height
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
    if (data.size() < at + row_bytes * static_cast<std::size_t>(height)) return std::nullopt;
    for (long y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const unsigned char*>(data.data() + at) + y * row_bytes;
      for (long x = 0; x < width; ++x) {
        page.black[static_cast<std::size_t>(y * width + x)] = (row[x / 8] >> (7 - x % 8)) & 1;
      }
    }
  } else {
    for (std::uint8_t& pixel : page.black) {
      while (at < data.size() && data[at] != '0' && data[at] != '1') {
        if (std::strchr(" \t\r\n", data[at]) == nullptr) return std::nullopt;
        ++at;
      }
      if (at >= data.size()) return std::nullopt;
      pixel = data[at++] == '1' ? 1 : 0;
    }
  }
  return page;
}

}  // namespace

std::optional<PageImage> LoadPage(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  if (!file.read(magic, sizeof magic)) return std::nullopt;
  const std::string_view start(magic, sizeof magic);
  if (start == std::string_view("II*\0", 4) || start == std::string_view("MM\0*", 4)) {
    return LoadTiff(path);
  }
  if (magic[0] == 'P' && (magic[1] == '1' || magic[1] == '4')) {
    // Read on from here rather than again from the start: the page may come through a pipe.
    std::string data(start);
    data.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return LoadPbm(data);
  }
  return std::nullopt;
}

bool Speckled(const PageImage& page) {
  long black = 0;
  long specks = 0;  // black dots with at most two black neighbours: a speck, not part of a stroke
  for (int y = 1; y + 1 < page.height; ++y) {
    for (int x = 1; x + 1 < page.width; ++x) {
      if (!page.Black(x, y)) continue;
      ++black;
      int neighbours = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) neighbours += page.Black(x + dx, y + dy);
      }
      if (neighbours <= 3) ++specks;  // itself and two more
    }
  }
  // Type at fax resolution has strokes a few dots wide and hardly a speck; a page where specks
  // make a noticeable share of the black has noise on it.
  return specks >= 200 && specks * 20 >= black;
}

PageImage MedianFiltered(const PageImage& page) {
  const int width = page.width;
  // Each row's sums of three neighbours across, kept for the row above, this one and the next.
  auto across = [&](int y, std::vector<int>& sums) {
    std::fill(sums.begin(), sums.end(), 0);
    if (y < 0 || y >= page.height) return;
    for (int x = 0; x < width; ++x) {
      sums[static_cast<std::size_t>(x)] = page.Black(x, y) + (x > 0 && page.Black(x - 1, y)) +
                                          (x + 1 < width && page.Black(x + 1, y));
    }
  };
  PageImage filtered;
  filtered.width = width;
  filtered.height = page.height;
  filtered.black.assign(page.black.size(), 0);
  std::vector<int> above(static_cast<std::size_t>(width));
  std::vector<int> here(static_cast<std::size_t>(width));
  std::vector<int> below(static_cast<std::size_t>(width));
  across(-1, above);
  across(0, here);
  for (int y = 0; y < page.height; ++y) {
    across(y + 1, below);
    for (int x = 0; x < width; ++x) {
      const auto i = static_cast<std::size_t>(x);
      if (above[i] + here[i] + below[i] >= 5) {
        filtered.black[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + i] = 1;
      }
    }
    std::swap(above, here);
    std::swap(here, below);
  }
  return filtered;
}

}  // namespace pelmora
