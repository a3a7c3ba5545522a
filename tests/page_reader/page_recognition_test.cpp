#include "page_reader/page_recognition.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fax_line.h"
#include "page_files.h"
#include "page_reader/page_image.h"
#include "page_text/page_text.h"
#include "read_as_sent.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::ReadsAsSent;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::WriteBytes;

using test_support::EfaxTiff;
using test_support::Form;
using test_support::PageFile;

// The recognition as the program hands it on: the text, or the note its exit code stands for.
PageText ReadPageText(const std::string& path) {
  const PageRecognition read = RecognisePage(path);
  return PageText{read.text, std::string(NoteFor(read.exit))};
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
  // The text ends at its last line: no line feed or blank line after it.
  ASSERT_FALSE(read.text.empty());
  EXPECT_NE('\n', read.text.back());
  EXPECT_NE(' ', read.text.back());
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
  EXPECT_EQ(content == "missing" ? kPageFileMissing : kPageUnreadable, read.note);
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
  const ScopedEnv no_model("TESSDATA_PREFIX", folder.Path().c_str());
  const PageText read = ReadPageText(path);
  EXPECT_EQ("", read.text);
  EXPECT_EQ(kNoSwedishReader, read.note);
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

}  // namespace
}  // namespace pelmora
