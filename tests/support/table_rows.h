#pragma once
// The rows of the receiver's table: a speed (the modems the sender offers and the receive
// commands the modem refuses, so that T.30 falls back to it), ECM, the resolution, the coding and
// the pages; and one row's check.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modem_pty.h"
#include "received_fax.h"
#include "temp_folder.h"

namespace pelmora::test_support {

struct FaxSpeed {
  int bit_rate;
  int modems;                        // faxsim::FaxModems
  std::vector<std::string> refused;  // receive commands turned down on the way to it
};

struct FaxRow {
  FaxSpeed speed;
  bool ecm;
  bool fine;
  int coding;  // faxsim::FaxCodings, one of them
  int pages;

  std::string Name() const {
    const std::string codings = coding == faxsim::kMh ? "MH" : coding == faxsim::kMr ? "MR" : "MMR";
    return "V" + std::to_string(speed.modems) + "_" + std::to_string(speed.bit_rate) +
           (ecm ? "_ECM_" : "_NoECM_") + (fine ? "Fine_" : "Standard_") + codings + "_" +
           std::to_string(pages) + "p";
  }
};

inline std::vector<FaxSpeed> AllFaxSpeeds() {
  using faxsim::kV17;
  using faxsim::kV27ter;
  using faxsim::kV29;
  return {
      {14400, kV17, {}},
      {12000, kV17, {"+FRM=145"}},
      {9600, kV17, {"+FRM=145", "+FRM=121"}},
      // T.30's fallback from V.17 at 9,600 goes by V.29 at 9,600, which the receiver offers.
      {7200, kV17, {"+FRM=145", "+FRM=121", "+FRM=97", "+FRM=96"}},
      {9600, kV29, {}},
      {7200, kV29, {"+FRM=96"}},
      {4800, kV27ter, {}},
      {2400, kV27ter, {"+FRM=48"}},
  };
}

inline std::vector<FaxRow> AllFaxRows() {
  std::vector<FaxRow> rows;
  for (const FaxSpeed& speed : AllFaxSpeeds()) {
    for (bool ecm : {false, true}) {
      for (bool fine : {false, true}) {
        for (int coding : {faxsim::kMh, faxsim::kMr, faxsim::kMmr}) {
          if (coding == faxsim::kMmr && !ecm) continue;  // T.6 goes only with ECM
          for (int pages : {1, 3}) rows.push_back({speed, ecm, fine, coding, pages});
        }
      }
    }
  }
  return rows;
}

// Receives `row`'s fax and checks every page against what was sent, and the terms agreed.
inline void ExpectReceivedAsSent(const FaxRow& row) {
  TempFolder temp;
  ModemPty modem;
  modem.CloseSlave();
  faxsim::CallBackOptions options;
  options.ecm = row.ecm;
  options.modems = row.speed.modems;
  options.codings = row.coding;
  options.refused_commands = row.speed.refused;
  const std::string folder = temp.File("fax");
  RecordingFaxView view;
  FaxReceiver receiver(view);
  FaxCallBackLine line(modem, temp.Path().string(), "ABC123", row.pages, options, row.fine);
  receiver.Start("COM1:", modem.SlavePath(), folder, "08123456", "ABC123");
  ASSERT_TRUE(RunReceptionToEnd(receiver, std::chrono::seconds(300)));
  EXPECT_EQ(faxsim::CallBackOutcome::kSent, line.Outcome()) << line.Report();
  ASSERT_TRUE(view.failures.empty()) << view.failures.front() << "\n" << line.Report();
  EXPECT_EQ(row.speed.bit_rate, line.Result().bit_rate);
  EXPECT_EQ(row.ecm, line.Result().ecm);
  ASSERT_FALSE(view.progress_seen.empty());
  EXPECT_EQ(row.speed.bit_rate, view.progress_seen.back().terms.bit_rate);
  EXPECT_EQ(row.ecm, view.progress_seen.back().terms.ecm);
  EXPECT_EQ(row.fine, view.progress_seen.back().terms.fine);
  ASSERT_EQ(static_cast<std::size_t>(row.pages), view.pages.size());
  for (int page = 0; page < row.pages; ++page) {
    EXPECT_EQ(0, DifferingFromSent(view.pages[static_cast<std::size_t>(page)], line.Sent(page)))
        << "page " << page + 1;
  }
}

}  // namespace pelmora::test_support
