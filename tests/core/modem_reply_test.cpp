/*
 * Checks how ModemReplyReader finds a modem's results in the bytes read off a port, however those
 * bytes are cut up. The reads of a table row go one by one to Feed, Shown turns each reply into
 * text, and the gathered texts are compared with the row's expected list. The reader keeps an
 * unfinished line from one Feed to the next, so the order of the reads matters. A second test
 * shows that Reset drops such a line.
 */
#include "call/modem_reply.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// A result as the test writes it: "BUSY=Busy" reads as the words and what they mean.
std::string Shown(const ModemReply& reply) {
  // Indexed by the numeric value of the result, so the order here has to follow the enumerators:
  // value 6 gives "Busy". A result added or moved there needs the same change here, or the index
  // names the wrong one or runs past the end.
  static const char* const kNames[] = {"Ok",    "Connect",    "Ring", "NoCarrier",
                                       "Error", "NoDialtone", "Busy", "NoAnswer"};
  return reply.words + "=" + kNames[static_cast<int>(reply.result)];
}

struct ReplyCase {
  const char* name;
  std::vector<std::string> reads;  // what each read off the port gave
  // In the form Shown gives, for all reads together and in order; empty when nothing may be found.
  std::vector<std::string> results;
};

TEST(ModemReplyReaderTest, FindsResultsOnLinesOfTheirOwn) {
  // With BUSY behind them these blanks make a line of 104 characters, past the 80 that the padded
  // cases below still accept.
  const std::string long_blanks(100, ' ');
  const ReplyCase cases[] = {
      {"echo then result", {"ATDT0771252525,,,1,#\r", "\r\nBUSY\r\n"}, {"BUSY=Busy"}},
      {"echo with its LF", {"ATDT1\r\n\r\nNO ANSWER\r\n"}, {"NO ANSWER=NoAnswer"}},
      {"lower case", {"\r\nno dialtone\r\n"}, {"no dialtone=NoDialtone"}},
      {"mixed case, two words", {"\r\nNo Dial Tone\r\n"}, {"No Dial Tone=NoDialtone"}},
      {"LF only", {"\nERROR\n"}, {"ERROR=Error"}},
      {"CR only", {"\rNO CARRIER\r"}, {"NO CARRIER=NoCarrier"}},
      {"LF CR", {"\n\rBUSY\n\r"}, {"BUSY=Busy"}},
      {"blanks around", {"\r\n  BUSY \t\r\n"}, {"BUSY=Busy"}},
      {"split across reads", {"\r\nBU", "S", "Y\r", "\n"}, {"BUSY=Busy"}},
      {"CR and LF in different reads",
       {"\r\nNO CARRIER\r", "\n\r\nOK\r\n"},
       {"NO CARRIER=NoCarrier", "OK=Ok"}},
      {"several in one read",
       {"\r\nOK\r\n\r\nRING\r\n\r\nCONNECT 9600/ARQ\r\n"},
       {"OK=Ok", "RING=Ring", "CONNECT 9600/ARQ=Connect"}},
      {"no line end yet", {"\r\nBUSY"}, {}},
      {"result inside the echo", {"ATDTBUSY\r\n"}, {}},
      {"unknown and blank lines",
       {"\r\n\r\nHELLO\r\nBUSY SIGNAL\r\nCONNECTED\r\n+FCERROR\r\n"},
       {}},
      // After ATV0: a number ended by CR alone, and no echo's CR LF before it.
      {"numeric busy after the echo", {"ATDT0771252525,1\r7\r"}, {"BUSY=Busy"}},
      {"numeric results, one a read",
       {"0\r", "1\r", "2\r", "3\r", "4\r", "6\r", "7\r", "8\r"},
       {"OK=Ok", "CONNECT=Connect", "RING=Ring", "NO CARRIER=NoCarrier", "ERROR=Error",
        "NO DIALTONE=NoDialtone", "BUSY=Busy", "NO ANSWER=NoAnswer"}},
      {"numeric result split from its CR", {"8", "\r"}, {"NO ANSWER=NoAnswer"}},
      {"numeric result with blanks", {" 3 \r\n"}, {"NO CARRIER=NoCarrier"}},
      {"numbers that are no result", {"5\r9\r07\r10\r77\r-4\r12345\r"}, {}},
      {"an overlong line, then a result", {long_blanks + "BUSY\r\n", "BUSY\r\n"}, {"BUSY=Busy"}},
      // 80 characters, a modem's line at its longest.
      {"a result padded to the longest line",
       {"BUSY" + std::string(76, ' ') + "\r\n"},
       {"BUSY=Busy"}},
      {"a result padded one past the longest line", {"BUSY" + std::string(77, ' ') + "\r\n"}, {}},
      // What starts as a result and goes on past the longest line is noise, whatever comes
      // after the blanks.
      {"a result running on past the longest line",
       {"NO CARRIER" + std::string(70, ' ') + "X\r\n"},
       {}},
      {"a long line of text ending in a result",
       {std::string(120, 'A') + " OK\r\n", "OK\r\n"},
       {"OK=Ok"}},
      {"an overlong line cut across reads",
       {"BUSY" + std::string(50, ' '), std::string(50, ' '), "garbage\r", "\nBUSY\r\n"},
       {"BUSY=Busy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new reader for each case: "no line end yet" leaves BUSY pending, which would otherwise run
    // into the next case's first read.
    ModemReplyReader reader;
    std::vector<std::string> results;
    for (const std::string& read : c.reads) {
      for (const ModemReply& reply : reader.Feed(read)) results.push_back(Shown(reply));
    }
    EXPECT_EQ(c.results, results);
  }
}

TEST(ModemReplyReaderTest, ResetForgetsALineBegun) {
  ModemReplyReader reader;
  // The line has no end yet, so nothing is reported and "BU" is kept.
  EXPECT_TRUE(reader.Feed("\r\nBU").empty());
  reader.Reset();
  // Had "BU" been kept, this would complete BUSY, as in the split case above.
  EXPECT_TRUE(reader.Feed("SY\r\n").empty());
  ASSERT_EQ(1u, reader.Feed("ERROR\r\n").size());
}

}  // namespace
}  // namespace pelmora
