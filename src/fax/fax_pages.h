#pragma once
// The files of received pages. efax names each page by the call's date and time and a number
// ("2026-12-16_010203.001"); a page that arrives whole is renamed to a name a file manager knows
// ("2026-12-16_010203_sida1.tif"), so a file left under efax's name is a page that was cut off.
// The pages of the registry's answer to a call of ours begin with the number called
// ("ABC123_2026-12-16_010203_sida1.tif").

#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// The strftime pattern efax is given for the pages of a call kept in `folder`, the names beginning
// with `registration` and "_" when it is given. Only its ASCII letters and digits are taken,
// letters in capitals, so that the name stays a plain file name.
std::string EfaxPagePattern(const std::string& folder, std::string_view registration = {});

// The page number in a file name as efax gives it, or nothing for any other name.
std::optional<int> EfaxPageNumber(const std::string& name);

// Gives the whole page `efax_path` its own name and answers it; answers `efax_path` when the name
// is not efax's or the file cannot be renamed.
std::string RenameWholePage(const std::string& efax_path);

// Removes the pages in `folder` that still have efax's names.
void RemoveCutOffPages(const std::string& folder);

// The page in `tiff_path` as a PBM image at 204 x 196 dpi, made by efix; empty when it cannot be
// read.
std::string PageBitmap(const std::string& tiff_path);

}  // namespace pelmora
