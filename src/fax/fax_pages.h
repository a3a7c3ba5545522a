#pragma once
// The files of received pages: one TIFF a page (Group 4), named by the call's date and time and
// the page's number ("2026-12-16_010203_sida1.tif"); the pages of the registry's answer to a call
// of ours begin with the number called ("ABC123_2026-12-16_010203_sida1.tif"). While a call is
// coming in its pages gather in one TIFF beside them ("…_mottagning.tif"), each copied to its own
// file as it arrives whole; what is left of that file after the call is removed.

#include <ctime>
#include <string>
#include <string_view>

namespace pelmora {

// "<folder>/ABC123_2026-12-16_010203" for a call at `when` (local time). Only the ASCII letters
// and digits of `registration` are taken, letters in capitals, so the name stays a plain name.
std::string PageFileStem(const std::string& folder, std::string_view registration,
                         std::time_t when);
std::string PageFileName(const std::string& stem, int page);  // stem + "_sida1.tif"
std::string IncomingFileName(const std::string& stem);        // stem + "_mottagning.tif"

// Copies page `page` (from 1) of the TIFF `from` to a TIFF of its own at `to`, Group 4 coded with
// the page's size and resolution. Answers false, leaving no file at `to`, when the page cannot be
// read or the copy cannot be written.
bool CopyPage(const std::string& from, int page, const std::string& to);

// The first page of the TIFF at `tiff_path` as a PBM image (P4) at 204 x 196 dots per inch, the
// proportions of a fine fax page (a standard page's rows doubled, a superfine page's halved);
// empty when it cannot be read. Reads any fax TIFF, the ones older versions of Pelmora kept too.
std::string PageBitmap(const std::string& tiff_path);

}  // namespace pelmora
