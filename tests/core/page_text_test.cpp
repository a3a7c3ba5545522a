#include "page_text/page_text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fax/fax_receiver.h"
#include "fax_line.h"
#include "fax_page.h"
#include "page_text/page_image.h"
#include "platform/child_process.h"
#include "platform/cp1252.h"
#include "read_as_sent.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::ReadBytes;
using test_support::ReadsAsSent;
using test_support::TempFolder;
using test_support::WriteBytes;

// How a page reaches the reader.
enum class Form {
  kEfaxTiff,    // as efax stores a received page: Group 3 TIFF, written by efax's own efix
  kSentTiff,    // as the simulated registry sends it: Group 4 TIFF
  kPageBitmap,  // the PBM the fax window shows, made from efax's TIFF
};

// Written to a file, as efax writes a page it receives: through a pipe, efix cannot go back to
// finish the header.
std::string EfaxTiff(const faxsim::FaxPage& page, const TempFolder& folder) {
  const std::string pbm = folder.File("page.pbm");
  const std::string tiff = folder.File("efix.tif");
  WriteBytes(pbm, faxsim::Pbm(page));
  const std::string rows = "204x" + std::to_string(page.rows_per_inch);
  RunForOutput({"efix", "-i", "pbm", "-o", "tiffg3", "-R", rows, "-r", rows, "-n", tiff, pbm},
               std::chrono::seconds(20));
  return ReadBytes(tiff).value_or("");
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
  if (c.speckled) page = faxsim::WithLineNoise(page, 17);
  const std::string path = PageFile(page, c.form, folder);

  const PageText read = ReadPageText(path);
  EXPECT_EQ("", read.note);
  EXPECT_TRUE(ReadsAsSent(faxsim::AnswerText(c.registration), read));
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

// Every form a page comes in is laid out as the page was sent: normal pages get their rows back.
class PageImageTest : public testing::TestWithParam<AccuracyCase> {};

TEST_P(PageImageTest, LoadsThePageAsSent) {
  const AccuracyCase& c = GetParam();
  TempFolder folder;
  const faxsim::FaxPage fine = faxsim::AnswerPage(c.registration);
  const faxsim::FaxPage sent = c.fine ? fine : faxsim::AtNormalResolution(fine);
  const std::optional<PageImage> loaded = LoadPage(PageFile(sent, c.form, folder));
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(faxsim::FaxPage::kWidth, loaded->width);
  ASSERT_EQ(fine.height, loaded->height);
  // A normal page loses every other row, which its neighbour stands in for.
  const long differing =
      test_support::DifferingPixels(fine, [&](int x, int y) { return loaded->Black(x, y); });
  EXPECT_LE(differing, c.fine ? 0 : test_support::BlackPixels(fine) / 5);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageImageTest,
    testing::Values(AccuracyCase{"FineEfax", "ABC123", true, false, Form::kEfaxTiff},
                    AccuracyCase{"NormalEfax", "ABC123", false, false, Form::kEfaxTiff},
                    AccuracyCase{"FineSent", "ABC123", true, false, Form::kSentTiff},
                    AccuracyCase{"NormalSent", "ABC123", false, false, Form::kSentTiff},
                    AccuracyCase{"NormalBitmap", "ABC123", false, false, Form::kPageBitmap}),
    [](const testing::TestParamInfo<AccuracyCase>& row) { return row.param.name; });

// Files that hold no page to read: no text, a note, and the caller carries on.
struct UnreadableCase {
  const char* name;
  std::string content;  // written to the file; the file is missing when null and a folder for "/"
};

void PrintTo(const UnreadableCase& c, std::ostream* out) {
  *out << c.name;
}

class UnreadablePageTest : public testing::TestWithParam<UnreadableCase> {};

std::string EfaxTiffStart(std::size_t bytes) {
  TempFolder folder;
  return EfaxTiff(faxsim::AnswerPage("ABC123"), folder).substr(0, bytes);
}

TEST_P(UnreadablePageTest, GivesTheNote) {
  TempFolder folder;
  const std::string path = folder.File("page.001");
  const std::string& content = GetParam().content;
  if (content == "/") {
    std::filesystem::create_directory(path);
  } else if (content != "missing") {
    WriteBytes(path, content);
  }
  const PageText read = ReadPageText(path);
  EXPECT_EQ("", read.text);
  EXPECT_EQ(kPageUnreadable, read.note);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadablePageTest,
    testing::Values(UnreadableCase{"Missing", "missing"}, UnreadableCase{"Folder", "/"},
                    UnreadableCase{"Empty", ""}, UnreadableCase{"Words", "Hej hej\n"},
                    UnreadableCase{"TiffCutShort", EfaxTiffStart(300)},
                    UnreadableCase{"TiffHeaderOnly", EfaxTiffStart(8)},
                    UnreadableCase{"BitmapCutShort", "P4\n1728 2200\n" + std::string(5000, '\0')},
                    UnreadableCase{"BitmapTooLarge", "P4\n100000 100000\n"},
                    UnreadableCase{"BitmapNoSize", "P4\n# nothing\n"},
                    UnreadableCase{"PlainBitmapWithLetters", "P1\n2 2\n0 1 x 1\n"}),
    [](const testing::TestParamInfo<UnreadableCase>& row) { return row.param.name; });

TEST(PageTextTest, BlankPageHasNoText) {
  TempFolder folder;
  const PageText read = ReadPageText(PageFile(faxsim::DrawPage({}, 2200), Form::kEfaxTiff, folder));
  EXPECT_EQ("", read.text);
  EXPECT_EQ(kNoTextOnPage, read.note);
}

// Tesseract finds its data through TESSDATA_PREFIX when it is set; here it points at a folder
// without the Swedish model.
TEST(PageTextTest, WithoutTheSwedishModelGivesTheNote) {
  TempFolder folder;
  const std::string path = PageFile(faxsim::AnswerPage("ABC123"), Form::kSentTiff, folder);
  const char* const before = std::getenv("TESSDATA_PREFIX");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("TESSDATA_PREFIX", folder.Path().c_str(), 1);
  const PageText read = ReadPageText(path);
  if (saved) {
    ::setenv("TESSDATA_PREFIX", saved->c_str(), 1);
  } else {
    ::unsetenv("TESSDATA_PREFIX");
  }
  EXPECT_EQ("", read.text);
  EXPECT_EQ(kNoSwedishReader, read.note);
}

TEST(PageTextTest, StopsWhenAsked) {
  TempFolder folder;
  const std::string path = PageFile(faxsim::AnswerPage("ABC123"), Form::kSentTiff, folder);
  const std::atomic<bool> stop{true};
  const PageText read = ReadPageText(path, &stop);
  EXPECT_EQ("", read.text);
  EXPECT_EQ(kReadingStopped, read.note);
}

// Tesseract's parallel loops would otherwise start helper threads of their own, which stay.
TEST(PageTextTest, ReadsOnTheCallersThreadAlone) {
  TempFolder folder;
  const std::string path = PageFile(faxsim::AnswerPage("ABC123"), Form::kSentTiff, folder);
  auto threads = [] {
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return std::distance(begin(tasks), end(tasks));
  };
  const auto before = threads();
  EXPECT_TRUE(ReadsAsSent(faxsim::AnswerText("ABC123"), ReadPageText(path)));
  EXPECT_EQ(before, threads());
}

bool WaitReadable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  // The bound only turns a hang into a failure.
  return ::poll(&ready, 1, 120'000) == 1 && (ready.revents & POLLIN);
}

// The page comes through a pipe the test holds: until the test writes it, the reading cannot
// have finished, so the constructor returning at all shows it does not wait for the reading.
TEST(PageReadingTest, ReturnsAtOnceAndSignalsWhenDone) {
  TempFolder folder;
  const std::string path = folder.File("page.001");
  ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
  PageReading reading(path);
  EXPECT_FALSE(reading.Done());
  EXPECT_EQ("", reading.Result().text);
  pollfd ready{reading.DoneFd(), POLLIN, 0};
  EXPECT_EQ(0, ::poll(&ready, 1, 0));

  const std::string pbm = faxsim::Pbm(faxsim::AnswerPage("ABC123"));
  const int pipe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(pipe, 0);
  for (std::size_t written = 0; written < pbm.size();) {
    const ssize_t n = ::write(pipe, pbm.data() + written, pbm.size() - written);
    ASSERT_GT(n, 0);
    written += static_cast<std::size_t>(n);
  }
  ::close(pipe);

  ASSERT_TRUE(WaitReadable(reading.DoneFd()));
  EXPECT_TRUE(reading.Done());
  EXPECT_TRUE(ReadsAsSent(faxsim::AnswerText("ABC123"), reading.Result()));
  // It stays readable for a second look.
  EXPECT_TRUE(WaitReadable(reading.DoneFd()));
}

TEST(PageReadingTest, ReadsPagesSideBySide) {
  TempFolder folder;
  const std::vector<faxsim::FaxPage> pages = faxsim::Answer(
      "\xC5\xC4\xD6"
      "321",
      2);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    paths.push_back(folder.File("page.00" + std::to_string(i + 1)));
    faxsim::WriteTiff({pages[i]}, paths.back());
  }
  PageReading first(paths[0]);
  PageReading second(paths[1]);
  ASSERT_TRUE(WaitReadable(second.DoneFd()));
  ASSERT_TRUE(WaitReadable(first.DoneFd()));
  EXPECT_TRUE(ReadsAsSent(faxsim::AnswerText("\xC5\xC4\xD6"
                                             "321",
                                             1, 2),
                          first.Result()));
  EXPECT_TRUE(ReadsAsSent(faxsim::AnswerText("\xC5\xC4\xD6"
                                             "321",
                                             2, 2),
                          second.Result()));
}

TEST(PageReadingTest, UnreadablePageGetsTheNote) {
  TempFolder folder;
  WriteBytes(folder.File("page.001"), "not a page");
  PageReading reading(folder.File("page.001"));
  ASSERT_TRUE(WaitReadable(reading.DoneFd()));
  EXPECT_EQ("", reading.Result().text);
  EXPECT_EQ(kPageUnreadable, reading.Result().note);
}

}  // namespace
}  // namespace pelmora
