// pelmora-fax-line carries a page from efax's own sender to a receiver on its other port: a fax
// from a sender that is not the simulated registry's, compared pixel by pixel with what was sent.

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "efax_pages.h"
#include "fax_line_tool.h"
#include "fax_page.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::FaxLineTool;

// The line runs in real time: a fine page at 14,400 bit/s with the calls' set-up is half a minute.
constexpr auto kCallBound = 120s;

TEST(FaxLineTest, EfaxSendsAPageToAReceiverOnTheOtherModemUnchanged) {
  test_support::TempFolder folder;
  const faxsim::FaxPage sent = faxsim::AnswerPage("ABC123");
  const std::string page_file = folder.File("page.pbm");
  test_support::WriteBytes(page_file, faxsim::Pbm(sent));

  FaxLineTool line;
  ChildProcess receiver(test_support::EfaxReceiving(line.ReceiverPort(), folder.File("received")));
  // The receiver's modem waits for the ring before the sender dials.
  ASSERT_TRUE(receiver.LineWith("waiting for activity", 30s)) << receiver.Output();
  ChildProcess sender(test_support::EfaxSending(line.SenderPort(), "1234", page_file));

  EXPECT_EQ(sender.Wait(kCallBound), 0) << sender.Output();
  EXPECT_EQ(receiver.Wait(kCallBound), 0) << receiver.Output();
  EXPECT_EQ(line.Wait(30s), 0) << "the line stays up after both hung up";

  const auto received = test_support::ReadEfaxPage(folder.File("received.001"));
  ASSERT_TRUE(received) << receiver.Output();
  // efax's sender puts its header's blank rows above the page (about a tenth of an inch).
  constexpr int kHeaderRows = 20;
  ASSERT_EQ(received->height, sent.height + kHeaderRows);
  EXPECT_EQ(test_support::DifferingRows(sent, *received, kHeaderRows), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.File("received.002")));
}

}  // namespace
}  // namespace pelmora
