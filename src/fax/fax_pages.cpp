/*
 * Names the files of a call's pages, and turns a TIFF page into a file of its own or an image to
 * show. CopyPage and PageBitmap both open the source with OpenTiff and have ReadRows decode the
 * current directory into Rows, where 1 is black whatever the file's compression or polarity. From
 * there CopyPage codes the rows again as Group 4, while PageBitmap stretches or thins them to 196
 * rows an inch.
 */
#include "fax/fax_pages.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/local_time.h"

namespace pelmora {
namespace {

// Lets unique_ptr close the handle on every return path; it is not called for the null that a
// failed open gives.
struct TiffClose {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffClose>;

// libtiff's warnings about fax files' private tags would go to the terminal of a desktop program.
TiffFile OpenTiff(const std::string& path, const char* mode) {
  // Both handlers are global to libtiff, so this silences the whole process. Errors go quiet as
  // well, which leaves return values as the way to learn that a call failed.
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  return TiffFile(TIFFOpen(path.c_str(), mode));
}

// Rows per inch of the page in the current directory; 196 when the file does not say.
double RowsPerInch(TIFF* tiff) {
  float resolution = 0;
  std::uint16_t unit = RESUNIT_INCH;
  if (!TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &resolution) || resolution <= 0) return 196;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  // 77 rows a centimetre come to 195.58 an inch. A file with no unit, or with RESUNIT_NONE, is
  // taken as inches.
  return unit == RESUNIT_CENTIMETER ? resolution * 2.54 : resolution;
}

// The page's rows, each a row of bits with 1 for black.
struct Rows {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t row_bytes = 0;
  std::vector<std::uint8_t> bits;
};

bool ReadRows(TIFF* tiff, Rows& rows) {
  std::uint16_t bits_per_sample = 1;
  std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits_per_sample);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  // The size limits come before the allocation below: one-bit rows of 20000 pixels take 2500
  // bytes, so 20000 of them stay at 50 MB.
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &rows.width) ||
      !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &rows.height) || bits_per_sample != 1 ||
      rows.width == 0 || rows.width > 20000 || rows.height == 0 || rows.height > 20000) {
    return false;
  }
  rows.row_bytes = static_cast<std::size_t>(TIFFScanlineSize(tiff));
  // PageBitmap copies (width + 7) / 8 bytes from a row, 216 for a width of 1728, so a shorter
  // scanline would make it read past the row.
  if (rows.row_bytes < (rows.width + 7) / 8) return false;
  rows.bits.assign(rows.row_bytes * rows.height, 0);
  // Top to bottom, because libtiff cannot jump freely among the rows of a compressed strip.
  for (std::uint32_t y = 0; y < rows.height; ++y) {
    if (TIFFReadScanline(tiff, rows.bits.data() + y * rows.row_bytes, y) < 0) return false;
  }
  if (photometric == PHOTOMETRIC_MINISBLACK) {
    for (std::uint8_t& byte : rows.bits) byte = static_cast<std::uint8_t>(~byte);
  }
  return true;
}

}  // namespace

std::string PageFileStem(const std::string& folder, std::string_view registration,
                         std::time_t when) {
  std::string prefix;
  for (char c : registration) {
    if (c >= '0' && c <= '9') prefix += c;
    if (c >= 'A' && c <= 'Z') prefix += c;
    if (c >= 'a' && c <= 'z') prefix += static_cast<char>(c - 'a' + 'A');
  }
  if (!prefix.empty()) prefix += '_';
  const std::tm local = LocalTime(when);
  // Room for any values: six ints of up to 11 characters, three separators and the NUL make 70.
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return folder + "/" + prefix + stamp;
}

std::string PageFileName(const std::string& stem, int page) {
  return stem + "_sida" + std::to_string(page) + ".tif";
}

std::string IncomingFileName(const std::string& stem) {
  return stem + "_mottagning.tif";
}

bool CopyPage(const std::string& from, int page, const std::string& to) {
  TiffFile in = OpenTiff(from, "r");
  // Pages count from 1 and TIFF directories from 0, so page 1 is directory 0; the check on `page`
  // keeps 0 from wrapping in the unsigned cast.
  if (!in || page < 1 || !TIFFSetDirectory(in.get(), static_cast<tdir_t>(page - 1))) return false;
  Rows rows;
  if (!ReadRows(in.get(), rows)) return false;
  // TIFFGetField leaves its argument alone when the tag is missing, so these stand as the defaults
  // of a fine page.
  float x_resolution = 204;
  float y_resolution = 196;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetField(in.get(), TIFFTAG_XRESOLUTION, &x_resolution);
  TIFFGetField(in.get(), TIFFTAG_YRESOLUTION, &y_resolution);
  TIFFGetFieldDefaulted(in.get(), TIFFTAG_RESOLUTIONUNIT, &unit);

  bool written = false;
  {
    TiffFile out = OpenTiff(to, "w");
    if (!out) return false;
    TIFF* tiff = out.get();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, rows.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rows.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows.height);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, x_resolution);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, y_resolution);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, unit);
    written = true;
    for (std::uint32_t y = 0; y < rows.height && written; ++y) {
      written = TIFFWriteScanline(tiff, rows.bits.data() + y * rows.row_bytes, y) >= 0;
    }
    // Writes out the coded data still held in memory, so a full disk shows up here; TIFFClose
    // returns nothing that could tell of it.
    written = written && TIFFWriteDirectory(tiff);
  }
  // The block above has closed the file by now, so no later write can touch what is removed.
  if (!written) std::remove(to.c_str());
  return written;
}

std::string PageBitmap(const std::string& tiff_path) {
  TiffFile tiff = OpenTiff(tiff_path, "r");
  if (!tiff) return "";
  Rows rows;
  if (!ReadRows(tiff.get(), rows)) return "";
  // A standard page (98 rows an inch) shows each row twice, a superfine one (391) every other.
  const double scale = 196.0 / RowsPerInch(tiff.get());
  // A page of 1100 rows at 98 an inch has scale 2 and becomes 2200 rows; below, output rows 0 and
  // 1 both take source row 0, and 2 and 3 take row 1.
  const auto height = static_cast<std::uint32_t>(std::lround(rows.height * scale));
  // P4 packs its rows as Rows does, 1 for black and padded to a whole byte, so they are copied
  // unchanged; bytes of a longer scanline are left behind.
  const std::size_t pbm_row = (rows.width + 7) / 8;
  std::string pbm = "P4\n" + std::to_string(rows.width) + " " + std::to_string(height) + "\n";
  const std::size_t header = pbm.size();
  pbm.resize(header + pbm_row * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto source =
        std::min<std::uint32_t>(rows.height - 1, static_cast<std::uint32_t>(y / scale));
    std::copy_n(rows.bits.data() + source * rows.row_bytes, pbm_row,
                reinterpret_cast<std::uint8_t*>(pbm.data()) + header + y * pbm_row);
  }
  return pbm;
}

}  // namespace pelmora
