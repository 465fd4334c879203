#include "common/run_timestamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

namespace {

TEST(RunTimestamp, TwelveDigitsZeroPadded) {
  EXPECT_EQ(com::formatRunTimestamp({2024, 5, 1, 0, 0, 59}), "202405010000");
  EXPECT_EQ(com::formatRunTimestamp({2024, 12, 31, 23, 59, 0}), "202412312359");
  EXPECT_EQ(com::formatRunTimestamp({999, 1, 2, 3, 4, 5}), "099901020304");
}

TEST(RunTimestamp, TakenIntoOneLastingBuffer) {
  const char* first = com::takeRunTimestamp();
  ASSERT_EQ(std::strlen(first), com::kRunTimestampSize - 1);
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(\d{12})"))) << first;
  // A second take writes into the same buffer: holders keep a valid text.
  EXPECT_EQ(com::takeRunTimestamp(), first);
}

}  // namespace
