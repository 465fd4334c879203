#include "watch_gather/archive_words.h"

#include <gtest/gtest.h>

#include "common/run_log_capture.h"
#include "support/case_name.h"

namespace {

TEST(ArchiveWords, UnderscoredAddressReplacesEveryDot) {
  EXPECT_EQ(gather::underscoredAddress("10.20.30.40"), "10_20_30_40");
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

struct WordCase {
  const char* name;
  const char* word;
  bool safe;
};

class ArchiveWordRule : public ::testing::TestWithParam<WordCase> {};

TEST_P(ArchiveWordRule, LettersDigitsDotDashUnderscore) {
  EXPECT_EQ(gather::isSafeArchiveWord(GetParam().word), GetParam().safe) << GetParam().word;
}

INSTANTIATE_TEST_SUITE_P(
    Words, ArchiveWordRule,
    ::testing::Values(WordCase{"Address", "10_0_0_1", true},
                      WordCase{"Guid", "0A1B2C3D-4E5F-6789-ABCD-EF0123456789", true},
                      WordCase{"Stamp", "202405101200", true}, WordCase{"Dot", "a.b", true},
                      WordCase{"OnlyDots", "...", true}, WordCase{"Empty", "", false},
                      WordCase{"OneDot", ".", false}, WordCase{"DotDot", "..", false},
                      WordCase{"Ampersand", "a&b", false}, WordCase{"Blank", "a b", false},
                      WordCase{"Backslash", "a\\b", false}, WordCase{"Slash", "a/b", false},
                      WordCase{"Braces", "{guid}", false}, WordCase{"Colon", "C:x", false},
                      WordCase{"Percents", "%PATH%", false}, WordCase{"Exclamations", "!x!", false},
                      WordCase{"Caret", "a^b", false}, WordCase{"Bar", "a|b", false},
                      WordCase{"Quote", "a\"b", false}, WordCase{"LineBreak", "a\r\nb", false},
                      WordCase{"Star", "a*", false}, WordCase{"NonAscii", "\xc3\xa9", false}),
    qaro_test::CaseName());

TEST(ArchiveWords, RefusalIsLoggedWithoutTheWord) {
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
