// libpq is loaded when a server is first reached; a system without it is told what to install.

#include <gtest/gtest.h>

#include "history/server/libpq.h"

namespace pelmora::server {
namespace {

TEST(LibpqTest, LoadsEveryFunctionOrSaysWhichPackageIsMissing) {
  Libpq functions;
  std::string why;
  ASSERT_TRUE(LoadLibpq("libpq.so.5", functions, &why)) << why;
  EXPECT_NE(functions.PQconninfoFree, nullptr);

  Libpq missing;
  EXPECT_FALSE(LoadLibpq("libpq-not-here.so.5", missing, &why));
  EXPECT_NE(why.find("libpq-not-here.so.5"), std::string::npos) << why;
  EXPECT_NE(why.find("paketet libpq5"), std::string::npos) << why;
}

}  // namespace
}  // namespace pelmora::server
