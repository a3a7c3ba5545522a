#include "page_text/page_text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fax/fax_receiver.h"
#include "fax_page.h"
#include "platform/child_process.h"
#include "platform/cp1252.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

// Blanks and line breaks in runs count as one blank: the reader may lay lines out differently.
std::string Words(std::string_view text) {
  std::string words;
  for (const char ch : text) {
    const bool blank = ch == ' ' || ch == '\n' || ch == '\t';
    if (blank) {
      if (!words.empty() && words.back() != ' ') words += ' ';
    } else {
      words += ch;
    }
  }
  if (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

// Characters inserted, removed or changed to turn one into the other.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Line noise: lone black dots over the whole page and white ones in the type.
faxsim::FaxPage Speckled(faxsim::FaxPage page, unsigned seed) {
  std::mt19937 random(seed);
  std::bernoulli_distribution dirt(0.01);
  std::bernoulli_distribution dropout(0.03);
  for (auto& pixel : page.pixels) {
    if (pixel ? dropout(random) : dirt(random)) pixel ^= 1;
  }
  return page;
}

// How a page reaches the reader.
enum class Form {
  kEfaxTiff,    // as efax stores a received page: Group 3 TIFF, written by efax's own efix
  kSentTiff,    // as the simulated registry sends it: Group 4 TIFF
  kPageBitmap,  // the PBM the fax window shows, made from efax's TIFF
};

std::string EfaxTiff(const faxsim::FaxPage& page, const TempFolder& folder) {
  const std::string pbm = folder.File("page.pbm");
  WriteBytes(pbm, faxsim::Pbm(page));
  const std::string rows = std::to_string(page.rows_per_inch);
  const std::optional<std::string> tiff = RunForOutput(
      {"efix", "-i", "pbm", "-o", "tiffg3", "-R", "204x" + rows, "-r", "204x" + rows, pbm},
      std::chrono::seconds(20));
  return tiff.value_or("");
}

std::string PageFile(const faxsim::FaxPage& page, Form form, const TempFolder& folder) {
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

struct AccuracyCase {
  const char* name;
  const char* registration;  // Windows-1252
  bool fine;
  bool speckled;
  Form form;
};

void PrintTo(const AccuracyCase& c, std::ostream* out) {
  *out << c.name;
}

class PageAccuracyTest : public testing::TestWithParam<AccuracyCase> {};

TEST_P(PageAccuracyTest, ReadsWhatWasSent) {
  const AccuracyCase& c = GetParam();
  TempFolder folder;
  faxsim::FaxPage page = faxsim::AnswerPage(c.registration);
  if (!c.fine) page = faxsim::AtNormalResolution(page);
  if (c.speckled) page = Speckled(page, 17);
  const std::string path = PageFile(page, c.form, folder);

  const PageText read = ReadPageText(path);
  EXPECT_EQ("", read.note);
  const std::string sent = Words(faxsim::AnswerText(c.registration));
  const std::string got = Words(read.text);
  const std::size_t wrong = EditDistance(sent, got);
  RecordProperty("wrong", std::to_string(wrong) + " of " + std::to_string(sent.size()));
  std::printf("%s: %zu of %zu wrong\n", c.name, wrong, sent.size());
  EXPECT_LE(wrong * 50, sent.size())
      << "sent:\n"
      << Cp1252ToUtf8(faxsim::AnswerText(c.registration)) << "\nread:\n"
      << Cp1252ToUtf8(read.text);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageAccuracyTest,
    testing::Values(AccuracyCase{"FineAsEfaxStoresIt", "ABC123", true, false, Form::kEfaxTiff},
                    AccuracyCase{"NormalAsEfaxStoresIt",
                                 "\xC5\xC4\xD6"
                                 "987",
                                 false, false, Form::kEfaxTiff},
                    AccuracyCase{"FineAsSent", "XYZ450", true, false, Form::kSentTiff},
                    AccuracyCase{"NormalAsSent", "MLB206", false, false, Form::kSentTiff},
                    AccuracyCase{"NormalAsShownBitmap", "KOR731", false, false, Form::kPageBitmap},
                    AccuracyCase{"FineSpeckled", "GHJ512", true, true, Form::kEfaxTiff},
                    AccuracyCase{"NormalSpeckled", "TUV088", false, true, Form::kEfaxTiff}),
    [](const testing::TestParamInfo<AccuracyCase>& row) { return row.param.name; });

}  // namespace
}  // namespace pelmora
