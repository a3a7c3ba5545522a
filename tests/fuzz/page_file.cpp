// A page file read back: the fax window's bitmap and the copy of a page into a file of its own,
// from a TIFF of any content (a page of an older version's, a broken or hostile file).
// Input: the page number to copy (a byte), then the file.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "fax/fax_pages.h"
#include "fuzz_input.h"

using namespace pelmora;
using namespace pelmora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const int page = input.Byte() % 4;
  const std::string base = "/tmp/pelmora-fuzz-page-" + std::to_string(::getpid());
  {
    std::ofstream file(base + ".tif", std::ios::binary);
    file << input.Rest();
  }
  const std::string bitmap = PageBitmap(base + ".tif");
  if (!bitmap.empty() && bitmap.compare(0, 3, "P4\n") != 0) std::abort();
  if (CopyPage(base + ".tif", page, base + "-copy.tif") && PageBitmap(base + "-copy.tif").empty()) {
    std::abort();  // a page copied is a page that reads
  }
  std::remove((base + ".tif").c_str());
  std::remove((base + "-copy.tif").c_str());
  return 0;
}
