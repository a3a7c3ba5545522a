#include "ui/history_window.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <set>

#include "ui_test_support.h"

#include "history/sqlite_history.h"

#ifndef _WIN32
#include "fax_page.h"
#include "platform/child_process.h"
#endif

namespace pelmora::ui {
namespace {

using testing_support::WindowTest;

constexpr std::int64_t kTime = 1'800'000'000;  // 2027-01-15 08:00 UTC

#ifndef _WIN32
// The registry's answer for `registration` as page files as efax leaves them, Group 3 TIFFs made by
// efax's own converter; the height of the first page in dots.
int WriteAnswerPages(const std::string& registration, const std::vector<std::string>& files) {
  const std::vector<faxsim::FaxPage> answer =
      faxsim::Answer(registration, static_cast<int>(files.size()));
  for (std::size_t n = 0; n < files.size(); ++n) {
    const faxsim::FaxPage& page = answer[n];
    std::string pbm =
        "P4\n" + std::to_string(faxsim::FaxPage::kWidth) + " " + std::to_string(page.height) + "\n";
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < faxsim::FaxPage::kWidth; x += 8) {
        unsigned char byte = 0;
        for (int bit = 0; bit < 8; ++bit)
          if (page.Black(x + bit, y)) byte = static_cast<unsigned char>(byte | 0x80 >> bit);
        pbm += static_cast<char>(byte);
      }
    }
    const std::string& file = files[n];
    test_support::WriteBytes(file + ".pbm", pbm);
    const std::optional<std::string> tiff = RunForOutput(
        {"efix", "-i", "pbm", "-o", "tiffg3", file + ".pbm"}, std::chrono::seconds(30));
    EXPECT_TRUE(tiff && !tiff->empty()) << "efix made no TIFF of " << file;
    test_support::WriteBytes(file, tiff.value_or(""));
    std::filesystem::remove(file + ".pbm");
  }
  return answer[0].height;
}
#else
// Windows receives no faxes and has no efix to make or show a page: the files are there for the
// list, the search and deleting, and show as pages that cannot be shown.
int WriteAnswerPages(const std::string& registration, const std::vector<std::string>& files) {
  for (const std::string& file : files) test_support::WriteBytes(file, "II*\0" + registration);
  return 0;
}
#endif

class HistoryWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // ABC123: two pages, the first read, the second not yet. XYZ789: one page. DEF456: no answer.
    const LookupId abc = store_.AddLookup(kTime, "ABC123", "212223123").value();
    store_.SetOutcome(abc, "Samtalet \xE4r avslutat");
    const std::vector<std::string> files = {folder_.File("ABC123_sida1.tif"),
                                            folder_.File("ABC123_sida2.tif")};
    page_height_ = WriteAnswerPages("ABC123", files);
    for (std::size_t n = 0; n < files.size(); ++n) {
      const PageId page = store_.AddPage(abc, files[n]).value();
      if (n == 0)
        store_.SetPageText(page,
                           "M\xE4rke: Volvo\nF\xE4rg: R\xF6"
                           "d");
    }
    const LookupId xyz = store_.AddLookup(kTime + 60, "XYZ789", "929993789").value();
    const std::string file = folder_.File("XYZ789_sida1.tif");
    WriteAnswerPages("XYZ789", {file});
    store_.SetPageText(store_.AddPage(xyz, file).value(), "M\xE4rke: Saab");
    store_.AddLookup(kTime + 120, "DEF456", "313233456");
  }

  void Open() {
    window_ = std::make_unique<TfrmHistory>(nullptr, store_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  template <typename T>
  T* Find(const char* name) {
    return window_->findChild<T*>(name);
  }
  QTableView* List() { return Find<QTableView>("grdLookups"); }

  // The registration numbers the list shows, top to bottom.
  std::vector<std::string> Shown() {
    std::vector<std::string> shown;
    const QAbstractItemModel* model = List()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      shown.push_back(model->index(row, 1).data().toString().toStdString());
    }
    return shown;
  }

  void Search(const QString& words) {
    QLineEdit* search = Find<QLineEdit>("edtSearch");
    search->setFocus();
    search->selectAll();
    QTest::keyClick(search, Qt::Key_Backspace);
    // Key by key, Å, Ä and Ö too (keyClicks knows only ASCII): Qt's key codes for Latin-1 letters
    // are their capitals' code points.
    for (const QChar c : words) {
      QTest::sendKeyEvent(QTest::Click, search, static_cast<Qt::Key>(c.toUpper().unicode()),
                          QString(c), Qt::NoModifier);
    }
  }

  // Chooses the lookup in `row` as a user does: a click on it.
  void Click(int row) {
    const QRect cell = List()->visualRect(List()->model()->index(row, 1));
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, cell.center());
  }

  QString PageText() { return Find<QPlainTextEdit>("txtPage")->toPlainText(); }
  QString PagePlaceholder() { return Find<QPlainTextEdit>("txtPage")->placeholderText(); }
  QString Label(const char* name) { return Find<QLabel>(name)->text(); }

  std::vector<std::string> notices_;
  SqliteHistory store_{folder_.File("history.sqlite"),
                       [this](std::string_view message) { notices_.emplace_back(message); }};
  std::unique_ptr<TfrmHistory> window_;
  int page_height_ = 0;
};

TEST_F(HistoryWindowTest, OpensNewestFirstWithNothingChosen) {
  Open();
  EXPECT_EQ(QStringLiteral("Historik"), window_->windowTitle());
  EXPECT_EQ((std::vector<std::string>{"DEF456", "XYZ789", "ABC123"}), Shown());
  const QAbstractItemModel* model = List()->model();
  QStringList headers;
  for (int column = 0; column < model->columnCount(); ++column) {
    headers << model->headerData(column, Qt::Horizontal).toString();
  }
  EXPECT_EQ(QStringList({"Tid", "Regnr", "Kod", "Utfall", "Sidor"}), headers);
  EXPECT_EQ(QStringLiteral("2027-01-15 08:00"), model->index(2, 0).data().toString());
  EXPECT_EQ(QStringLiteral("212223123"), model->index(2, 2).data().toString());
  EXPECT_EQ(QString::fromUtf8("Samtalet är avslutat"), model->index(2, 3).data().toString());
  EXPECT_EQ(2, model->index(2, 4).data().toInt());
  EXPECT_FALSE(window_->OpenLookup());
  EXPECT_EQ(QString::fromUtf8("Välj ett uppslag i listan."), Label("lblLookup"));
  EXPECT_FALSE(Find<QPushButton>("btnDelete")->isEnabled());
}

// Every column is in sight at the window's default size, however long an outcome runs.
TEST_F(HistoryWindowTest, EveryColumnIsInSightWithALongOutcome) {
  const LookupId long_one = store_.AddLookup(kTime + 180, "GHI789", "414243789").value();
  store_.SetOutcome(long_one,
                    "Inget fax kom inom 5 minuter, och samtalet avslutades av modemet innan "
                    "tjänsten hann svara.");
  Open();
  const QHeaderView* header = List()->horizontalHeader();
  const int room = List()->viewport()->width();
  for (int column = 0; column < header->count(); ++column) {
    SCOPED_TRACE(column);
    EXPECT_GE(header->sectionViewportPosition(column), 0);
    EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), room);
    EXPECT_GT(header->sectionSize(column), 0);
  }
}

TEST_F(HistoryWindowTest, TheSearchFieldFiltersByNumberAndPageText) {
  Open();
  struct Case {
    const char* typed;  // UTF-8
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"volvo", {"ABC123"}},
      {"r\xC3\xB6"
       "d",
       {"ABC123"}},
      {"ABC 123", {"ABC123"}},
      {"xy", {"XYZ789"}},
      {"m\xC3\xA4rke", {"XYZ789", "ABC123"}},
      {"ford", {}},
      {"", {"DEF456", "XYZ789", "ABC123"}},
  };
  for (const Case& c : cases) {
    Search(QString::fromUtf8(c.typed));
    EXPECT_EQ(c.shown, Shown()) << c.typed;
  }
  // A lookup open when the search changes is put away with the list it was in.
  Click(0);
  ASSERT_TRUE(window_->OpenLookup());
  Search(QStringLiteral("saab"));
  EXPECT_FALSE(window_->OpenLookup());
  EXPECT_TRUE(notices_.empty());
}

#ifndef _WIN32
TEST_F(HistoryWindowTest, OpeningALookupShowsItsPagesAndTheirText) {
  Open();
  Click(2);
  ASSERT_TRUE(window_->OpenLookup());
  EXPECT_EQ("ABC123", window_->OpenLookup()->registration);
  EXPECT_EQ(QString::fromUtf8("ABC123, 2027-01-15 08:00: Samtalet är avslutat"),
            Label("lblLookup"));
  EXPECT_EQ(QStringLiteral("Sida 1 av 2"), Label("lblPageNo"));

  // The page itself, fitted to its place: a fax page's proportions.
  const QPixmap shown = Find<QLabel>("imgPage")->pixmap();
  ASSERT_FALSE(shown.isNull()) << Label("imgPage").toStdString();
  EXPECT_NEAR(double(faxsim::FaxPage::kWidth) / page_height_,
              double(shown.width()) / shown.height(), 0.02);

  // Its text, to be selected and copied.
  QPlainTextEdit* text = Find<QPlainTextEdit>("txtPage");
  EXPECT_EQ(QString::fromUtf8("Märke: Volvo\nFärg: Röd"), PageText());
  EXPECT_TRUE(text->isReadOnly());
  text->setFocus();
  QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(QString::fromUtf8("Märke: Volvo\u2029Färg: Röd"), text->textCursor().selectedText());

  // The second page has not been read yet.
  EXPECT_FALSE(Find<QPushButton>("btnPrev")->isEnabled());
  QTest::mouseClick(Find<QPushButton>("btnNext"), Qt::LeftButton);
  EXPECT_EQ(1, window_->CurrentPage());
  EXPECT_EQ(QStringLiteral("Sida 2 av 2"), Label("lblPageNo"));
  EXPECT_TRUE(PageText().isEmpty());
  EXPECT_EQ(QString::fromUtf8("Sidans text har inte lästs ännu."), PagePlaceholder());
  EXPECT_FALSE(Find<QLabel>("imgPage")->pixmap().isNull());
  EXPECT_FALSE(Find<QPushButton>("btnNext")->isEnabled());

  // A lookup whose page file has gone says so in the page's place, and shows the text it has.
  std::filesystem::remove(folder_.File("XYZ789_sida1.tif"));
  Click(1);
  EXPECT_EQ(QString::fromUtf8("Märke: Saab"), PageText());
  EXPECT_EQ(QString::fromUtf8("Sidfilen %1 finns inte längre.")
                .arg(QString::fromStdString(folder_.File("XYZ789_sida1.tif"))),
            Label("imgPage"));

  // One without an answer has no pages.
  Click(0);
  EXPECT_EQ(QStringLiteral("Inga sidor"), Label("lblPageNo"));
  EXPECT_FALSE(Find<QPushButton>("btnNext")->isEnabled());
  EXPECT_TRUE(boxes_.shown.empty());
}
#endif

TEST_F(HistoryWindowTest, DeletingALookupAsksFirstAndRemovesItsFiles) {
  Open();
  Click(2);
  const QString question =
      QString::fromUtf8("Ta bort uppslaget för ABC123 från 2027-01-15 08:00 och dess faxsidor?");

  boxes_.answer = MessageAnswer::Cancel;
  QTest::mouseClick(Find<QPushButton>("btnDelete"), Qt::LeftButton);
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ(question, boxes_.shown[0].text);
  EXPECT_EQ(Application::Title(), boxes_.shown[0].caption);
  EXPECT_EQ(MessageIcon::Question, boxes_.shown[0].icon);
  EXPECT_EQ(MessageButtons::OkCancel, boxes_.shown[0].buttons);
  EXPECT_EQ((std::vector<std::string>{"DEF456", "XYZ789", "ABC123"}), Shown());
  EXPECT_TRUE(std::filesystem::exists(folder_.File("ABC123_sida1.tif")));

  boxes_.answer = MessageAnswer::Ok;
  const LookupId abc = window_->OpenLookup()->id;
  QTest::mouseClick(Find<QPushButton>("btnDelete"), Qt::LeftButton);
  ASSERT_EQ(2u, boxes_.shown.size());
  EXPECT_EQ(question, boxes_.shown[1].text);
  EXPECT_EQ((std::vector<std::string>{"DEF456", "XYZ789"}), Shown());
  EXPECT_FALSE(store_.Get(abc));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("ABC123_sida1.tif")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("ABC123_sida2.tif")));
  EXPECT_TRUE(std::filesystem::exists(folder_.File("XYZ789_sida1.tif")));
  // The next lookup in the list is the one on view.
  ASSERT_TRUE(window_->OpenLookup());
  EXPECT_EQ("XYZ789", window_->OpenLookup()->registration);
  EXPECT_TRUE(notices_.empty());
}

TEST_F(HistoryWindowTest, ALongHistoryIsReadAsTheListIsScrolled) {
  for (int n = 0; n < 250; ++n) {
    const LookupId id =
        store_.AddLookup(kTime + 1000 + n, "LNG" + std::to_string(100 + n), "0").value();
    if (n % 2 == 0) store_.SetPageText(store_.AddPage(id, "x.tif").value(), "Volvo");
  }
  for (const QString& words : {QString(), QStringLiteral("volvo")}) {
    SCOPED_TRACE(words.toStdString());
    Open();
    Search(words);
    const int all = words.isEmpty() ? 253 : 126;
    const int first = List()->model()->rowCount();
    EXPECT_LT(first, all) << "the whole history was read at once";
    QScrollBar* scroll = List()->verticalScrollBar();
    for (int row_count = first; row_count < all;) {
      // The list lays out the rows it was given before its scroll bar reaches further.
      ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->maximum() > scroll->value(); }));
      scroll->setValue(scroll->maximum());
      ASSERT_TRUE(QTest::qWaitFor([&] { return List()->model()->rowCount() > row_count; }))
          << "stuck at " << row_count;
      row_count = List()->model()->rowCount();
    }
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(std::size_t(all), shown.size());
    EXPECT_EQ(std::size_t(all), std::set<std::string>(shown.begin(), shown.end()).size());
    EXPECT_EQ(words.isEmpty() ? "LNG349" : "LNG348", shown.front());
    EXPECT_EQ("ABC123", shown.back());
  }
}

// The main window's known answer opens here: the list narrowed to the number, the lookup chosen
// in it with its pages on view, ready for the keyboard.
TEST_F(HistoryWindowTest, OpensOnAGivenLookup) {
  const LookupId older = store_.LastLookup("ABC123").value().id;
  store_.AddLookup(kTime + 180, "ABC124", "212223124");
  Open();
  window_->OpenLookupById(older);
  EXPECT_EQ(QStringLiteral("ABC123"), Find<QLineEdit>("edtSearch")->text());
  EXPECT_EQ(std::vector<std::string>{"ABC123"}, Shown());
  EXPECT_EQ(0, List()->currentIndex().row());
  ASSERT_TRUE(window_->OpenLookup());
  EXPECT_EQ(older, window_->OpenLookup()->id);
  EXPECT_EQ(QStringLiteral("Sida 1 av 2"), Label("lblPageNo"));
  EXPECT_EQ(QString::fromUtf8("M\u00e4rke: Volvo\nF\u00e4rg: R\u00f6d"), PageText());
  EXPECT_TRUE(List()->hasFocus());
  // A lookup that has gone in the meantime changes nothing.
  window_->OpenLookupById(older + 1000);
  EXPECT_EQ(older, window_->OpenLookup()->id);
  EXPECT_TRUE(boxes_.shown.empty());
}

// The button asks for a file; the export itself is driven here, the dialog left out.
TEST_F(HistoryWindowTest, ExportsTheWholeHistoryOrSaysWhyNot) {
  Open();
  QPushButton* button = Find<QPushButton>("btnExport");
  ASSERT_NE(nullptr, button);
  EXPECT_EQ(QString::fromUtf8("&Exportera\u2026"), button->text());
  EXPECT_TRUE(button->isEnabled());

  const QString path = QString::fromStdString(folder_.File("historik.csv"));
  EXPECT_TRUE(window_->ExportTo(path));
  const std::string csv = test_support::ReadBytes(path.toStdString()).value_or("");
  EXPECT_EQ(0u, csv.find("\xEF\xBB\xBFTid,Regnr,Kod,Utfall,Sidor,Text\r\n")) << csv;
  EXPECT_NE(std::string::npos,
            csv.find(",ABC123,212223123,Samtalet \xC3\xA4r avslutat,2,\"M\xC3\xA4rke: Volvo\n"))
      << csv;
  EXPECT_LT(csv.find("ABC123"), csv.find("XYZ789"));
  EXPECT_LT(csv.find("XYZ789"), csv.find("DEF456"));
  EXPECT_TRUE(boxes_.shown.empty());

  const QString nowhere = QString::fromStdString(folder_.File("saknas/historik.csv"));
  EXPECT_FALSE(window_->ExportTo(nowhere));
  ASSERT_EQ(1u, boxes_.shown.size());
  EXPECT_EQ(MessageIcon::Error, boxes_.shown[0].icon);
  EXPECT_TRUE(boxes_.shown[0].text.startsWith(
      QStringLiteral("Historiken kunde inte skrivas till ") + nowhere + QStringLiteral(" (")))
      << boxes_.shown[0].text.toStdString();
}

}  // namespace
}  // namespace pelmora::ui
