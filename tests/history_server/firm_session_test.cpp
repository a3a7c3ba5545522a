// Two desks' sessions on one real PostgreSQL server, each with a pseudo-terminal for its modem:
// the desk without a modem asks, the serving desk dials from its own settings, and the answer it
// receives is shown at the desk that asked and kept in both desks' history.
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "firm_calls/firm_desk.h"
#include "firm_desk_fixture.h"
#include "postgres_server.h"
#include "session/session.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::PostgresServer;
using test_support::TempFolder;
using test_support::WriteBytes;

class RecordedFirmView : public FirmCallView {
 public:
  void ShowFirmStatus(std::string_view text) override { statuses.emplace_back(text); }
  void ShowFirmAnswer(const HistoryLookup& lookup) override { answers.push_back(lookup); }
  void WatchFirmQueue(int fd) override { watched = fd; }
  std::string Last() const { return statuses.empty() ? "" : statuses.back(); }
  std::vector<std::string> statuses;
  std::vector<HistoryLookup> answers;
  int watched = -1;
};

// One desk: its settings file, its data folder, its modem, its windows.
using FirmDeskUnderTest = test_support::DeskOfTheFirm<RecordedFirmView>;

class FirmSessionTest : public ::testing::Test {
 protected:
  std::string Settings(const std::string& fax_number, const std::string& calls) {
    return "[Config]\r\nFaxNr=" + fax_number + "\r\n[History]\r\nServer=" + database_ +
           "\r\n[Fax]\r\nReceiveAfterCall=1\r\n[Calls]\r\n" + calls;
  }

  PostgresServer server_;
  std::string database_ = server_.NewDatabase();
  TempFolder folder_;
};

// The whole way: Ring Upp at the desk without a modem, one dial line at the serving desk with its
// own fax number, the page it receives shown with its text at the desk that asked.
TEST_F(FirmSessionTest, TheDeskWithoutAModemGetsTheServingDesksAnswer) {
  FirmDeskUnderTest asking(folder_, "kassa1", Settings("0811111", "Modem=firm\r\n"));
  FirmDeskUnderTest serving(folder_, "kassa2", Settings("0899999", "ServeFirm=1\r\n"));
  serving.session->FirmWake();  // connected and listening, as its window starts
  ASSERT_GE(serving.view.watched, 0);
  serving.session->Keys().Convert("XYZ789");  // what the serving desk's own user has typed

  asking.session->Keys().Convert("ABC123");
  asking.session->Call().ButtonPress();
  EXPECT_FALSE(asking.session->Call().Calling());
  EXPECT_EQ("I k\xF6n f\xF6r ABC123: plats 1", asking.view.Last());
  EXPECT_TRUE(asking.session->FirmWaiting());

  serving.Woken();
  ASSERT_TRUE(serving.session->Call().Calling());
  const std::string line = serving.DialLine();
  EXPECT_EQ(0u, line.find("ATDT0771252525,,")) << line;
  EXPECT_NE(std::string::npos, line.find("212223123#"));
  EXPECT_NE(std::string::npos, line.find("0899999#")) << "the serving desk's own fax number";
  EXPECT_EQ(std::string::npos, line.find("0811111"));
  EXPECT_EQ(std::string(), asking.modem.Received()) << "nothing on the asking desk's modem";
  EXPECT_EQ("XYZ789", serving.session->Keys().Entry()) << "the serving desk's own entry kept";

  asking.Woken();
  EXPECT_EQ(0u, asking.view.Last().find("Ringer fr\xE5n ")) << asking.view.Last();

  // The registry hangs up once the tones are in; the serving desk waits for the fax.
  serving.modem.Say("\r\nNO CARRIER\r\n");
  pollfd port{serving.controls.watched, POLLIN, 0};
  ASSERT_EQ(1, ::poll(&port, 1, 10000));
  serving.session->Call().PortReadable();
  ASSERT_TRUE(serving.session->WaitingForAnswer());
  asking.Woken();
  EXPECT_EQ(0u, asking.view.Last().find("V\xE4ntar p\xE5 faxsvar")) << asking.view.Last();

  // The page, handed to the history as a reception hands it.
  const std::string reader = folder_.File("reader");
  WriteBytes(reader, "#!/bin/sh\nprintf 'ABC123 VOLVO'\n");
  std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
  serving.session->Lookups().ReadPagesWith(PageReader{reader});
  const std::string page = folder_.File("page.tif");
  WriteBytes(page, "II*\0" + std::string(5000, 'Z'));
  serving.session->Lookups().ReceptionStarted();
  const PageReading& reading = serving.session->Lookups().PageArrived(page);
  pollfd done{reading.DoneFd(), POLLIN, 0};
  ASSERT_EQ(1, ::poll(&done, 1, 30000));
  serving.session->Lookups().PageRead(reading);

  for (int tries = 0;
       tries < 5 && (asking.view.answers.empty() || !asking.view.answers.back().pages[0].text);
       ++tries) {
    asking.Woken();
  }
  ASSERT_FALSE(asking.view.answers.empty());
  const HistoryLookup& answer = asking.view.answers.back();
  EXPECT_EQ("ABC123", answer.registration);
  ASSERT_EQ(1u, answer.pages.size());
  EXPECT_EQ(std::optional<std::string>("ABC123 VOLVO"), answer.pages[0].text);
  EXPECT_TRUE(std::filesystem::exists(answer.pages[0].file));
  EXPECT_FALSE(asking.session->FirmWaiting());
  // In both desks' history, as the known answer.
  for (FirmDeskUnderTest* desk : {&asking, &serving}) {
    const std::optional<HistoryLookup> known = desk->session->KnownAnswer("ABC123");
    ASSERT_TRUE(known);
    EXPECT_EQ(1, known->page_count);
  }
  EXPECT_EQ("answered", PostgresServer::One(database_, "SELECT state FROM pelmora.firm_call"));
}

// The asking desk closed before its answer came: started again, it has the answer as the known
// answer, and Ring Upp asks before paying for the number again.
TEST_F(FirmSessionTest, ADeskClosedWhenItsAnswerCameFindsItInTheHistory) {
  {
    FirmDeskUnderTest asking(folder_, "kassa1", Settings("0811111", "Modem=firm\r\n"));
    asking.session->Keys().Convert("ABC123");
    asking.session->Call().ButtonPress();
    ASSERT_TRUE(asking.session->FirmWaiting());
  }
  FirmDeskUnderTest serving(folder_, "kassa2", Settings("0899999", "ServeFirm=1\r\n"));
  serving.session->FirmWake();
  ASSERT_TRUE(serving.session->Call().Calling());
  serving.session->Call().ButtonPress();  // Lägg På once the tones are out: got through
  ASSERT_TRUE(serving.session->WaitingForAnswer());
  const std::string page = folder_.File("page.tif");
  WriteBytes(page, "II*\0" + std::string(5000, 'Z'));
  serving.session->Lookups().ReadPagesWith(PageReader{"/bin/true"});
  serving.session->Lookups().ReceptionStarted();
  serving.session->Lookups().PageArrived(page);
  EXPECT_EQ("answered", PostgresServer::One(database_, "SELECT state FROM pelmora.firm_call"));

  FirmDeskUnderTest again(folder_, "kassa1", Settings("0811111", "Modem=firm\r\n"));
  const std::optional<HistoryLookup> known = again.session->KnownAnswer("ABC123");
  ASSERT_TRUE(known);
  EXPECT_EQ(1, known->page_count);
  again.session->Keys().Convert("ABC123");
  again.session->Call().ButtonPress();
  ASSERT_EQ(1u, again.boxes.shown.size());
  EXPECT_EQ(0u, again.boxes.shown[0].find("ABC123 slogs upp i dag.")) << again.boxes.shown[0];
}

// Two serving desks (two lines) share the queue: each makes one of two calls, and neither is
// dialled twice.
TEST_F(FirmSessionTest, TwoServingDesksShareTheQueue) {
  FirmDeskUnderTest asking(folder_, "kassa1", Settings("0811111", "Modem=firm\r\n"));
  FirmDeskUnderTest first(folder_, "kassa2", Settings("0822222", "ServeFirm=1\r\n"));
  FirmDeskUnderTest second(folder_, "kassa3", Settings("0833333", "ServeFirm=1\r\n"));
  for (const char* registration : {"ABC123", "DEF456"}) {
    asking.session->Keys().Convert(registration);
    asking.session->Call().ButtonPress();
  }
  first.session->FirmWake();
  second.session->FirmWake();
  ASSERT_TRUE(first.session->Call().Calling());
  ASSERT_TRUE(second.session->Call().Calling());
  const std::string first_line = first.DialLine();
  const std::string second_line = second.DialLine();
  EXPECT_NE(std::string::npos, first_line.find("212223123#")) << first_line;
  EXPECT_NE(std::string::npos, first_line.find("0822222#")) << first_line;
  EXPECT_NE(std::string::npos, second_line.find("313233456#")) << second_line;
  EXPECT_NE(std::string::npos, second_line.find("0833333#")) << second_line;
  // Busy at both: the calls end, and nothing is left to dial.
  for (FirmDeskUnderTest* desk : {&first, &second}) {
    desk->modem.Say("\r\nBUSY\r\n");
    pollfd port{desk->controls.watched, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&port, 1, 10000));
    desk->session->Call().PortReadable();
    desk->session->FirmWake();
    EXPECT_FALSE(desk->session->Call().Calling());
  }
  EXPECT_EQ(std::string(), first.modem.Received() + second.modem.Received());
  EXPECT_EQ("2", PostgresServer::One(database_,
                                     "SELECT count(*) FROM pelmora.firm_call WHERE state = 'ended' "
                                     "AND outcome LIKE 'Upptaget.%'"));
}

// Modem=firm with no server: told at Ring Upp, and nothing is dialled anywhere.
TEST_F(FirmSessionTest, ModemFirmWithoutAServerDialsNothing) {
  FirmDeskUnderTest asking(folder_, "kassa1",
                           "[Config]\r\nFaxNr=0811111\r\n[Calls]\r\nModem=firm\r\n");
  asking.session->Keys().Convert("ABC123");
  asking.session->Call().ButtonPress();
  EXPECT_FALSE(asking.session->Call().Calling());
  ASSERT_EQ(1u, asking.boxes.shown.size());
  EXPECT_NE(std::string::npos, asking.boxes.shown[0].find("[History] Server"));
  EXPECT_EQ(std::string(), asking.modem.Received());
}

// Lägg På at the asking desk takes a waiting request back: the serving desk never dials it.
TEST_F(FirmSessionTest, AWithdrawnRequestIsNeverDialled) {
  FirmDeskUnderTest asking(folder_, "kassa1", Settings("0811111", "Modem=firm\r\n"));
  asking.session->Keys().Convert("ABC123");
  asking.session->Call().ButtonPress();
  ASSERT_TRUE(asking.session->FirmWaiting());
  asking.session->WithdrawFirmRequests();
  EXPECT_FALSE(asking.session->FirmWaiting());
  EXPECT_EQ("F\xF6rfr\xE5gan f\xF6r ABC123 togs tillbaka.", asking.view.Last());

  FirmDeskUnderTest serving(folder_, "kassa2", Settings("0899999", "ServeFirm=1\r\n"));
  serving.session->FirmWake();
  EXPECT_FALSE(serving.session->Call().Calling());
  EXPECT_EQ(std::string(), serving.modem.Received());
}

}  // namespace
}  // namespace pelmora
