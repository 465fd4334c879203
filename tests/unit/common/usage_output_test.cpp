/*
 * usageBytes ends every line with CR LF, blank ones included, and leaves bytes unchanged.
 * printUsageBytes writes them as given.
 */
#include "common/usage_output.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(UsageOutput, EveryLineEndsInCrLfAndBytesStayAsTheyAre) {
  EXPECT_EQ(com::usageBytes({"\x83I", " ", ""}), "\x83I\r\n \r\n\r\n");
  EXPECT_EQ(com::usageBytes({}), "");
  std::ostringstream out;
  com::printUsageBytes(out, com::usageBytes({"a\\b"}));
  EXPECT_EQ(out.str(), "a\\b\r\n");
}

}  // namespace
