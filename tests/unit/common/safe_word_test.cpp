#include "common/safe_word.h"

#include <gtest/gtest.h>

namespace {

struct WordCase {
  const char* word;
  bool safe;
};

class SafeArchiveWordRule : public ::testing::TestWithParam<WordCase> {};

TEST_P(SafeArchiveWordRule, LettersDigitsDotDashUnderscore) {
  EXPECT_EQ(com::isSafeArchiveWord(GetParam().word), GetParam().safe) << GetParam().word;
}

INSTANTIATE_TEST_SUITE_P(
    Words, SafeArchiveWordRule,
    ::testing::Values(WordCase{"10_0_0_1", true}, WordCase{"0A1B2C3D-4E5F-6789-ABCD-EF0123456789", true},
                      WordCase{"202405101200", true}, WordCase{"a.b", true}, WordCase{"...", true},
                      WordCase{"", false}, WordCase{".", false}, WordCase{"..", false}, WordCase{"a&b", false},
                      WordCase{"a b", false}, WordCase{"a\\b", false}, WordCase{"a/b", false},
                      WordCase{"{guid}", false}, WordCase{"C:x", false}, WordCase{"%PATH%", false},
                      WordCase{"!x!", false}, WordCase{"a^b", false}, WordCase{"a|b", false},
                      WordCase{"a\"b", false}, WordCase{"a\r\nb", false}, WordCase{"a*", false},
                      WordCase{"\xc3\xa9", false}));

}  // namespace
