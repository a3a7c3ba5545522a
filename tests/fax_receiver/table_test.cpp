// The receiver against every way the sender may send: each speed, with ECM and without, at
// standard and fine resolution, in each coding, one page and three; every page equal in pixels
// to what was sent. Run by `make test-fax-table` (and CI); `make test` runs a few rows of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modem_pty.h"
#include "received_fax.h"
#include "table_rows.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;

class FaxTableTest : public testing::TestWithParam<test_support::FaxRow> {};

TEST_P(FaxTableTest, EveryPageArrivesAsSent) {
  test_support::ExpectReceivedAsSent(GetParam());
}

INSTANTIATE_TEST_SUITE_P(All, FaxTableTest, testing::ValuesIn(test_support::AllFaxRows()),
                         [](const testing::TestParamInfo<test_support::FaxRow>& param) {
                           return param.param.Name();
                         });

}  // namespace
}  // namespace pelmora
