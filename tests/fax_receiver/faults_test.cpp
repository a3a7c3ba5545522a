// The receiver against a sender that goes wrong, and against a sender that is not the simulated
// registry's: efax's own, through two simulated fax modems joined by a telephone line. With a few
// rows of the table of speeds, ECM, resolutions and codings.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "efax_pages.h"
#include "fax_line_tool.h"
#include "modem_pty.h"
#include "received_fax.h"
#include "table_rows.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using test_support::FaxCallBackLine;
using test_support::ModemPty;
using test_support::RecordingFaxView;
using test_support::RunReceptionToEnd;
using test_support::TempFolder;

class FaxRowTest : public testing::TestWithParam<test_support::FaxRow> {};

TEST_P(FaxRowTest, EveryPageArrivesAsSent) {
  test_support::ExpectReceivedAsSent(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Some, FaxRowTest,
    testing::Values(test_support::FaxRow{{14400, faxsim::kV17, {}}, true, true, faxsim::kMmr, 1},
                    test_support::FaxRow{{9600, faxsim::kV29, {}}, false, false, faxsim::kMr, 3},
                    test_support::FaxRow{
                        {2400, faxsim::kV27ter, {"+FRM=48"}}, false, true, faxsim::kMh, 1}),
    [](const testing::TestParamInfo<test_support::FaxRow>& param) { return param.param.Name(); });

// One call-back with `options` to the receiver, run to its end.
struct Reception {
  Reception(int pages, faxsim::CallBackOptions options)
      : line(modem, temp.Path().string(), "ABC123", pages, std::move(options)) {
    modem.CloseSlave();
    receiver.Start("COM1:", modem.SlavePath(), temp.File("fax"), "08123456", "ABC123");
  }
  // Whether it ended within `bound`, from its start.
  bool Ends(std::chrono::seconds bound) { return RunReceptionToEnd(receiver, bound); }
  bool Sent(const std::string& frame) {
    const auto& frames = line.Result().frames_received;
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
  }

  TempFolder temp;
  ModemPty modem;
  RecordingFaxView view;
  FaxReceiver receiver{view};
  FaxCallBackLine line;
};

TEST(FaxFaultTest, ASenderThatHangsUpInPageTwoLeavesPageOneAndSaysSo) {
  faxsim::CallBackOptions options;
  options.hang_up_in_page = 2;
  Reception reception(3, options);
  ASSERT_TRUE(reception.Ends(120s));
  ASSERT_EQ(1u, reception.view.pages.size());
  EXPECT_EQ(0, test_support::DifferingFromSent(reception.view.pages[0], reception.line.Sent(0)));
  ASSERT_EQ(1u, reception.view.failures.size());
  const std::string& words = reception.view.failures[0];
  EXPECT_NE(std::string::npos, words.find("1 sida togs emot och sparades.")) << words;
  EXPECT_EQ(words, reception.view.states.back());
}

// T.30's timers end a line that goes silent: T1 (35 s) before the first page, T2 (6 s, and its
// repeats) after one.
TEST(FaxFaultTest, ALineThatGoesSilentIsEndedByT30sTimers) {
  for (int after : {1, 0}) {
    SCOPED_TRACE(after);
    faxsim::CallBackOptions options;
    options.silent_after_page = after;
    Reception reception(2, options);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(reception.Ends(90s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 75s);
    EXPECT_EQ(static_cast<std::size_t>(after), reception.view.pages.size());
    ASSERT_EQ(1u, reception.view.failures.size());
  }
}

// A modem that answers ERROR or +FCERROR to a speed: T.30 asks the sender for a slower one.
TEST(FaxFaultTest, ASpeedTheModemRefusesFallsBackToTheNext) {
  for (faxsim::Refusal refusal : {faxsim::Refusal::kError, faxsim::Refusal::kFcError}) {
    faxsim::CallBackOptions options;
    options.modems = faxsim::kV29;
    options.refused_commands = {"+FRM=96"};
    options.refusal = refusal;
    Reception reception(1, options);
    ASSERT_TRUE(reception.Ends(120s));
    EXPECT_TRUE(reception.view.failures.empty()) << reception.view.failures.front();
    EXPECT_EQ(7200, reception.line.Result().bit_rate);
    EXPECT_TRUE(reception.Sent("FTT"));
    ASSERT_EQ(1u, reception.view.pages.size());
    EXPECT_EQ(0, test_support::DifferingFromSent(reception.view.pages[0], reception.line.Sent(0)));
  }
}

// Noise spoils lines: with ECM the receiver asks for the frames again (PPR) and the page comes
// whole; without, it judges the page's quality and says so (RTP or RTN) as T.30 has it.
TEST(FaxFaultTest, ANoisyLineIsMendedWithEcmAndJudgedWithout) {
  for (bool ecm : {true, false}) {
    SCOPED_TRACE(ecm);
    faxsim::CallBackOptions options;
    options.ecm = ecm;
    options.modems = faxsim::kV17;
    options.noise_dbm0 = -36.0f;
    options.noise_seed = 7;
    Reception reception(1, options);
    ASSERT_TRUE(reception.Ends(180s));
    if (ecm) {
      EXPECT_TRUE(reception.Sent("PPR")) << reception.line.Report();
      ASSERT_EQ(1u, reception.view.pages.size());
      EXPECT_EQ(0,
                test_support::DifferingFromSent(reception.view.pages[0], reception.line.Sent(0)));
    } else {
      EXPECT_TRUE(reception.Sent("RTP") || reception.Sent("RTN") || reception.Sent("MCF"))
          << reception.line.Report();
    }
  }
}

// efax's own sender, dialling through pelmora-fax-line: the page arrives equal in pixels (below
// the blank header rows efax puts above it).
TEST(FaxOtherSenderTest, EfaxsPageArrivesUnchanged) {
  TempFolder folder;
  const faxsim::FaxPage sent = faxsim::AnswerPage("ABC123");
  const std::string page_file = folder.File("page.pbm");
  test_support::WriteBytes(page_file, faxsim::Pbm(sent));
  test_support::FaxLineTool line;
  RecordingFaxView view;
  FaxReceiver receiver(view);
  receiver.Start("COM1:", line.ReceiverPort(), folder.File("fax"), "08123456");
  test_support::ChildProcess sender(
      test_support::EfaxSending(line.SenderPort(), "1234", page_file));
  ASSERT_TRUE(RunReceptionToEnd(receiver, 150s));
  EXPECT_EQ(sender.Wait(60s), 0) << sender.Output();
  ASSERT_TRUE(view.failures.empty()) << view.failures.front() << "\n" << sender.Output();
  ASSERT_EQ(1u, view.pages.size());
  constexpr int kHeaderRows = 20;
  faxsim::FaxPage expected = sent;
  expected.height = sent.height + kHeaderRows;
  expected.pixels.insert(expected.pixels.begin(),
                         static_cast<std::size_t>(kHeaderRows) * faxsim::FaxPage::kWidth, 0);
  EXPECT_EQ(0, test_support::DifferingFromSent(view.pages[0], expected));
}

}  // namespace
}  // namespace pelmora
