/*
 * Checks the words used in archive names. underscoredAddress turns every '.' into '_' and leaves
 * other characters. kindWord gives "system" for group 1 and "management" for the other groups
 * tried. acceptArchiveWord refuses any word with characters other than letters, digits, '.', '-'
 * and '_'.
 */
#include "watch_gather/archive_words.h"

#include <gtest/gtest.h>

#include "common/run_log_capture.h"

namespace {

TEST(ArchiveWords, UnderscoredAddressReplacesEveryDot) {
  EXPECT_EQ(gather::underscoredAddress("198.51.100.40"), "198_51_100_40");
  EXPECT_EQ(gather::underscoredAddress("..a.."), "__a__");
  EXPECT_EQ(gather::underscoredAddress("fe80::1"), "fe80::1");
  EXPECT_EQ(gather::underscoredAddress(""), "");
}

TEST(ArchiveWords, KindWordByGroup) {
  EXPECT_STREQ(gather::kindWord(1), "system");
  EXPECT_STREQ(gather::kindWord(2), "management");
  EXPECT_STREQ(gather::kindWord(3), "management");
  EXPECT_STREQ(gather::kindWord(0), "management");
}

TEST(ArchiveWords, RefusalIsLoggedWithoutTheWord) {
  // The capture starts at INFO, yet only the refusal is logged. The refused word is not echoed, so
  // its newline cannot start a line of its own.
  qaro_test::RunLogCapture log(com::kLogInfo);
  EXPECT_TRUE(gather::acceptArchiveWord("step", "the guid", "good-guid"));
  EXPECT_FALSE(gather::acceptArchiveWord("step", "the guid", "bad\nERROR forged"));
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "ERROR step() refused the guid: only letters, digits, '.', '-' and '_' may name a folder or reach a batch "
            "file.");
}

}  // namespace
