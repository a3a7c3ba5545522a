#pragma once
// A received fax page as a plain bitmap for reading: loaded from the file efax writes (a
// Group 3 TIFF) or from a PBM image, stretched to square dots, and cleaned of speckle.
//
// LoadPage returns nothing for a file that is missing, is neither a TIFF nor a PBM, is cut short
// or is too large to be a fax page; it never throws.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

struct PageImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> black;  // one byte a pixel, row by row: 1 black, 0 white

  bool Black(int x, int y) const {
    return black[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x] != 0;
  }
};

// The first page in `path`. A page sent at normal resolution (half as many rows an inch as dots
// across) has each row repeated, so that letters have their true shape; a PBM, which carries no
// resolution, is taken as it is.
std::optional<PageImage> LoadPage(const std::string& path);

// Whether the page carries enough lone black dots (line noise, a dirty scanner) that a median
// filter will help more than it costs the letters' corners.
bool Speckled(const PageImage& page);

// Each pixel becomes what most of its 3 x 3 neighbourhood is (outside the page counts as white).
PageImage MedianFiltered(const PageImage& page);

}  // namespace pelmora
