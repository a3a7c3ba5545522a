#pragma once
// A received page written to a file in each form the page reader meets it.

#include <chrono>
#include <string>

#include "fax/fax_pages.h"
#include "fax_page.h"
#include "platform/child_process.h"
#include "temp_folder.h"

namespace pelmora::test_support {

// How a page reaches the reader.
enum class Form {
  kEfaxTiff,    // as efax stores a received page: Group 3 TIFF, written by efax's own efix
  kSentTiff,    // as the simulated registry sends it: Group 4 TIFF
  kPageBitmap,  // the PBM the fax window shows, made from efax's TIFF
};

// Written to a file, as efax writes a page it receives: through a pipe, efix cannot go back to
// finish the header.
inline std::string EfaxTiff(const faxsim::FaxPage& page, const TempFolder& folder) {
  const std::string pbm = folder.File("page.pbm");
  const std::string tiff = folder.File("efix.tif");
  WriteBytes(pbm, faxsim::Pbm(page));
  const std::string rows = "204x" + std::to_string(page.rows_per_inch);
  RunForOutput({"efix", "-i", "pbm", "-o", "tiffg3", "-R", rows, "-r", rows, "-n", tiff, pbm},
               std::chrono::seconds(20));
  return ReadBytes(tiff).value_or("");
}

// The page in `folder`'s received.001.
inline std::string PageFile(const faxsim::FaxPage& page, Form form, const TempFolder& folder) {
  const std::string path = folder.File("received.001");
  switch (form) {
    case Form::kEfaxTiff:
      WriteBytes(path, EfaxTiff(page, folder));
      break;
    case Form::kSentTiff:
      faxsim::WriteTiff({page}, path);
      break;
    case Form::kPageBitmap:
      WriteBytes(folder.File("efax.001"), EfaxTiff(page, folder));
      WriteBytes(path, PageBitmap(folder.File("efax.001")));
      break;
  }
  return path;
}

}  // namespace pelmora::test_support
