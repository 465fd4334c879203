/*
 * Checks com::isSafeArchiveWord against a table of words, each paired with the verdict it must
 * get. Every row becomes its own parameterised case, named through qaro_test::CaseName.
 */
#include "common/safe_word.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace {

// One table row: name labels the generated case, word is the text checked and safe is the result
// it must get.
struct WordCase {
  const char* name;
  const char* word;
  bool safe;
};

class SafeArchiveWordRule : public ::testing::TestWithParam<WordCase> {};

TEST_P(SafeArchiveWordRule, LettersDigitsDotDashUnderscore) {
  EXPECT_EQ(com::isSafeArchiveWord(GetParam().word), GetParam().safe) << GetParam().word;
}

// Letters, digits, dots, dashes and underscores pass, and so does a run of three dots. Empty text,
// a lone dot, two dots, blanks, slashes, quotes, shell and wildcard characters, line breaks and
// bytes above ASCII all fail.
INSTANTIATE_TEST_SUITE_P(
    Words, SafeArchiveWordRule,
    ::testing::Values(WordCase{"Address", "192_0_2_1", true},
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

}  // namespace
