// The simulated registry's fax call-back told what to offer and how to go wrong, received by efax
// (a Class 1 receiver without ECM, taking the one-dimensional coding only): what the sender says
// was agreed is what efax's log and pages show.

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "efax_pages.h"
#include "fax_callback.h"
#include "fax_page.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using faxsim::CallBackOptions;
using faxsim::CallBackOutcome;
using faxsim::CallBackResult;
using test_support::ChildProcess;

// Every call here ends within this, a fault included.
constexpr auto kCallBound = 120s;

// One call-back to efax on a pseudo-terminal: the pages sent, efax's log and files, and what the
// sender reports.
class CallToEfax {
 public:
  CallToEfax(CallBackOptions options, int pages, bool fine = true)
      : sent_(faxsim::Answer("ABC123", pages)) {
    if (!fine) {
      for (auto& page : sent_) page = faxsim::AtNormalResolution(page);
    }
    options.page_file = folder_.File("answer.tif");
    options.rings = 30;
    options.ring_interval_ms = 1000;
    options.result = &result_;
    faxsim::WriteTiff(sent_, options.page_file);
    options_ = std::move(options);

    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("pty");
    char name[128];
    if (::ttyname_r(slave, name, sizeof name) != 0) throw std::runtime_error("ttyname");
    // Only efax holds the port, so that its closing the port hangs up the line.
    ::close(slave);
    thread_ =
        std::thread([this] { outcome_ = faxsim::RunFaxCallBack(master_, options_, report_); });
    efax_.emplace(test_support::EfaxReceiving(name, folder_.File("received")));
  }
  ~CallToEfax() {
    efax_.reset();
    if (thread_.joinable()) thread_.join();
    ::close(master_);
  }

  ChildProcess& Efax() { return *efax_; }

  // Waits for efax and the call-back to end; efax's exit status.
  std::optional<int> Finish() {
    const auto status = efax_->Wait(kCallBound);
    if (!status) efax_->Signal(SIGKILL);
    thread_.join();
    return status;
  }

  CallBackOutcome Outcome() const { return outcome_; }
  const CallBackResult& Result() const { return result_; }
  std::string Report() const { return report_.str(); }
  const faxsim::FaxPage& Sent(int index) const { return sent_[static_cast<std::size_t>(index)]; }
  std::string Received(int page) const {
    return folder_.File("received.00" + std::to_string(page));
  }

 private:
  test_support::TempFolder folder_;
  std::vector<faxsim::FaxPage> sent_;
  CallBackOptions options_;
  CallBackResult result_;
  CallBackOutcome outcome_ = CallBackOutcome::kFailed;
  std::ostringstream report_;
  int master_ = -1;
  std::thread thread_;
  std::optional<ChildProcess> efax_;
};

bool Has(const std::vector<std::string>& frames, const std::string& frame) {
  return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

struct OfferCase {
  const char* name;
  int modems;
  bool fine;
  std::vector<std::string> refused;
  faxsim::Refusal refusal;
  int bit_rate;    // what the sender and efax agree on
  bool fell_back;  // whether the receiver turned a speed down first (FTT)
};

void PrintTo(const OfferCase& c, std::ostream* out) {
  *out << c.name;
}

class OfferTest : public testing::TestWithParam<OfferCase> {};

// ECM and two-dimensional coding offered to a receiver that has neither: the sender goes without.
TEST_P(OfferTest, TheSenderAgreesToWhatItOfferedAndTheReceiverTakes) {
  const OfferCase& c = GetParam();
  CallBackOptions options;
  options.modems = c.modems;
  options.ecm = true;
  options.codings = faxsim::kMh | faxsim::kMr;
  options.refused_commands = c.refused;
  options.refusal = c.refusal;
  CallToEfax call(options, 1, c.fine);
  EXPECT_EQ(call.Finish(), 0) << call.Efax().Output();
  EXPECT_EQ(call.Outcome(), CallBackOutcome::kSent) << call.Report();

  const CallBackResult& result = call.Result();
  EXPECT_EQ(result.bit_rate, c.bit_rate);
  EXPECT_FALSE(result.ecm);
  EXPECT_EQ(result.coding, "MH");
  EXPECT_EQ(result.rows_per_inch, c.fine ? 196 : 98);
  EXPECT_EQ(result.pages_sent, 1);
  EXPECT_EQ(result.completion, 0) << result.completion_text;
  EXPECT_EQ(Has(result.frames_received, "FTT"), c.fell_back);
  EXPECT_EQ(result.refusals, c.refused.empty() ? 0 : 1);
  EXPECT_NE(call.Report().find(faxsim::DescribeNegotiated(result)), std::string::npos);

  const auto received = test_support::ReadEfaxPage(call.Received(1));
  ASSERT_TRUE(received) << call.Efax().Output();
  ASSERT_EQ(received->height, call.Sent(0).height);
  EXPECT_EQ(test_support::DifferingRows(call.Sent(0), *received), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, OfferTest,
    testing::Values(
        OfferCase{"V17Fine", faxsim::kV17, true, {}, faxsim::Refusal::kFcError, 14400, false},
        OfferCase{"V29Standard", faxsim::kV29, false, {}, faxsim::Refusal::kFcError, 9600, false},
        OfferCase{"V27terFine", faxsim::kV27ter, true, {}, faxsim::Refusal::kFcError, 4800, false},
        // The modem cannot take 4,800 bit/s: the receiver asks again and gets 2,400.
        OfferCase{"V27terWith4800Refused",
                  faxsim::kV27ter,
                  true,
                  {"+FRM=48"},
                  faxsim::Refusal::kFcError,
                  2400,
                  true},
        OfferCase{"V17With14400RefusedByError",
                  faxsim::kV17,
                  false,
                  {"+FRM=145", "+FRM=146"},
                  faxsim::Refusal::kError,
                  12000,
                  true}),
    [](const testing::TestParamInfo<OfferCase>& row) { return std::string(row.param.name); });

// The sender hangs up in the middle of page 2: its carrier stops, the modem ends the page's data
// there (NO CARRIER), and page 1 is whole.
TEST(FaxFaultTest, AHangUpInThePageEndsItsDataMidPage) {
  CallBackOptions options;
  options.hang_up_in_page = 2;
  CallToEfax call(options, 2);
  // efax's first page is on disk once the second one starts; then it counts the second's lines.
  ASSERT_TRUE(call.Efax().LineWith("wrote ", kCallBound)) << call.Efax().Output();
  const auto lines = call.Efax().LineWith(" lines, ", kCallBound);
  ASSERT_TRUE(lines) << call.Efax().Output();
  const int received_rows = std::stoi(lines->substr(lines->find("received ") + 9));
  EXPECT_GT(received_rows, 0);
  EXPECT_LT(received_rows, call.Sent(1).height / 2);
  // efax now waits out its own timers; the test has seen enough.
  call.Efax().Signal(SIGTERM);
  call.Finish();

  EXPECT_EQ(call.Outcome(), CallBackOutcome::kFailed);
  const CallBackResult& result = call.Result();
  EXPECT_TRUE(result.dropped);
  EXPECT_EQ(result.pages_sent, 1);
  EXPECT_EQ(result.completion, -1) << "the sender never ended its session";
  EXPECT_NE(call.Report().find("hangs up in the middle of page 2"), std::string::npos);
  const auto first = test_support::ReadEfaxPage(call.Received(1));
  ASSERT_TRUE(first);
  EXPECT_EQ(test_support::DifferingRows(call.Sent(0), *first), 0);
}

// The line goes silent after page 1 of 2 and stays open: only the receiver's own T.30 timers end
// the call, with page 1 kept.
TEST(FaxFaultTest, ASilentLineIsEndedByTheReceiversTimers) {
  CallBackOptions options;
  options.silent_after_page = 1;
  CallToEfax call(options, 2);
  const auto status = call.Finish();
  ASSERT_TRUE(status) << "efax waited past " << kCallBound.count() << " s";
  EXPECT_NE(*status, 0);

  const CallBackResult& result = call.Result();
  EXPECT_TRUE(result.went_silent);
  EXPECT_EQ(result.pages_sent, 1);
  EXPECT_FALSE(Has(result.frames_received, "DCN"));
  EXPECT_TRUE(std::filesystem::exists(call.Received(1)));
  EXPECT_FALSE(std::filesystem::exists(call.Received(2)));
}

// Noise on the line at a level where training still passes but some page lines arrive bad:
// without ECM the receiver answers RTN, the same for the same seed.
TEST(FaxFaultTest, ANoisyLineSpoilsLinesButNotTheTraining) {
  CallBackOptions options;
  options.modems = faxsim::kV17;
  options.noise_dbm0 = -36;
  options.noise_seed = 1;
  CallToEfax call(options, 1);
  call.Finish();
  const CallBackResult& result = call.Result();
  EXPECT_EQ(result.bit_rate, 14400);
  EXPECT_TRUE(Has(result.frames_received, "CFR"));
  EXPECT_TRUE(Has(result.frames_received, "RTN")) << call.Efax().Output();
  EXPECT_NE(call.Efax().Output().find("sent RTN"), std::string::npos);
}

}  // namespace
}  // namespace pelmora
