// The card's service ports from the environment: read once, on the first
// look-up, a number 1..65535 taking the place of the default and anything
// else ignored. The variables are set before main, so that no look-up in
// this program comes before them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "frame/platform/card/card_transport.h"

namespace {

const bool kEnvironmentSet = [] {
  ::setenv("ZAM_RCFG_PORT", "4242", 1);
  ::setenv("ZAM_DIAG_PORT", "12ab", 1);
  ::setenv("ZAM_HTTP_PORT", "70000", 1);
  return true;
}();

TEST(CardServicePorts, ComeFromTheEnvironmentOnce) {
  ASSERT_TRUE(kEnvironmentSet);
  EXPECT_EQ(4242, zam::card::CardServicePort("rcfg"));
  EXPECT_EQ(zam::card::kDefaultDiagPort, zam::card::CardServicePort("diag"));
  EXPECT_EQ(zam::card::kDefaultHttpPort, zam::card::CardServicePort("http"));
  // Read once: a later change of the environment changes nothing; the
  // setter does.
  ::setenv("ZAM_RCFG_PORT", "5151", 1);
  EXPECT_EQ(4242, zam::card::CardServicePort("rcfg"));
  EXPECT_EQ(0, zam::card::CardSetServicePort("rcfg", 5151));
  EXPECT_EQ(5151, zam::card::CardServicePort("RCFG"));
}

}  // namespace
