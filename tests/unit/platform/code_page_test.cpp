/*
 * Checks conversion between UTF-8 and code pages through plat::codePageToUtf8 and
 * plat::utf8ToCodePage: exact round trips, bytes a code page cannot decode turning into U+FFFD,
 * characters it cannot encode turning into '?', unknown code pages copying the input, and how
 * consoleOutputCodePage reads QARO_CONSOLE_CODE_PAGE. Each conversion returns false when anything
 * was lost yet still fills its output with the rest converted. Cases are parameterised suites
 * named through CaseName.
 */
#include "plat/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_name.h"
#include "support/scoped_environment.h"

namespace {

using qaro_test::ScopedEnvironment;

// U+FFFD in UTF-8.
#define FFFD_UTF8 "\xEF\xBF\xBD"

// Every code page is passed explicitly: under Wine the OEM code page follows
// the Unix locale (437 under C), not the Japanese system's 932.
struct CodePageCase {
  const char* name;
  unsigned codePage;
  std::string utf8;
  std::string bytes;
};

class CodePageRoundTrip : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageRoundTrip, BothWaysAndClean) {
  const CodePageCase& c = GetParam();
  // Prefilled so the checks prove the output is replaced, not appended to.
  std::string utf8 = "left over";
  EXPECT_TRUE(plat::codePageToUtf8(c.codePage, c.bytes, utf8));
  EXPECT_EQ(utf8, c.utf8);
  std::string bytes = "left over";
  EXPECT_TRUE(plat::utf8ToCodePage(c.codePage, c.utf8, bytes));
  EXPECT_EQ(bytes, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CodePageRoundTrip,
    ::testing::Values(
        CodePageCase{"ascii is unchanged", 932, "Get-Item : Cannot find path 'C:\\x' ~ {a}\n",
                     "Get-Item : Cannot find path 'C:\\x' ~ {a}\n"},
        CodePageCase{"nothing", 932, "", ""},
        CodePageCase{"japanese folder name", 932, "C:\\Program Files\\収集ツール\\",
                     "C:\\Program Files\\\x8E\xFB\x8F\x57\x83\x63\x81\x5B\x83\x8B\\"},
        // A trail byte 0x5C is no backslash: a byte-wise reader would split there.
        CodePageCase{"trail byte 5C", 932, "ソフト表示\\能力",
                     "\x83\x5C\x83\x74\x83\x67\x95\x5C\x8E\xA6\\\x94\x5C\x97\xCD"},
        CodePageCase{"half width katakana", 932, "ｼｭｳｼｭｳ ﾂｰﾙ", "\xBC\xAD\xB3\xBC\xAD\xB3 \xC2\xB0\xD9"},
        CodePageCase{"microsoft additions", 932, "①Ⅱ㈱～", "\x87\x40\x87\x55\x87\x8A\x81\x60"},
        CodePageCase{"cp437", 437, "café ±½", "caf\x82 \xF1\xAB"},
        CodePageCase{"cp1252", 1252, "café €", "caf\xE9 \x80"},
        CodePageCase{"utf8 copies", plat::kCodePageUtf8, "表 😀", "表 😀"}),
    qaro_test::CaseName());

struct BadBytesCase {
  const char* name;
  unsigned codePage;
  std::string bytes;
  std::string utf8;
};

class CodePageBadBytes : public ::testing::TestWithParam<BadBytesCase> {};

TEST_P(CodePageBadBytes, BecomeReplacementCharactersAndTheRestConverts) {
  const BadBytesCase& c = GetParam();
  std::string utf8;
  // Failure still produces output: each bad byte or sequence is replaced and the surrounding text
  // converts normally.
  EXPECT_FALSE(plat::codePageToUtf8(c.codePage, c.bytes, utf8));
  EXPECT_EQ(utf8, c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CodePageBadBytes,
    ::testing::Values(
        BadBytesCase{"lead byte without a trail byte", 932, "a\x81 \x95\x5C", "a" FFFD_UTF8 " 表"},
        BadBytesCase{"lead byte at the end", 932, "\x95\x5C\x95", "表" FFFD_UTF8},
        BadBytesCase{"bad byte among japanese", 932, "\x8E\xFB\xFF\x8F\x57", "収" FFFD_UTF8 "集"},
        BadBytesCase{"utf8 cut short", plat::kCodePageUtf8, "a\xE3\x81z", "a" FFFD_UTF8 FFFD_UTF8 "z"},
        BadBytesCase{"utf8 surrogate", plat::kCodePageUtf8, "\xED\xA0\x80!", FFFD_UTF8 FFFD_UTF8 FFFD_UTF8 "!"},
        BadBytesCase{"utf8 overlong slash", plat::kCodePageUtf8, "\xC0\xAF", FFFD_UTF8 FFFD_UTF8}),
    qaro_test::CaseName());

struct MissingCase {
  const char* name;
  unsigned codePage;
  std::string utf8;
  std::string bytes;
};

class CodePageMissing : public ::testing::TestWithParam<MissingCase> {};

TEST_P(CodePageMissing, CharactersTheCodePageLacksBecomeQuestionMarks) {
  const MissingCase& c = GetParam();
  std::string bytes;
  // Returns false whenever a character had to be replaced, even though the output is filled.
  EXPECT_FALSE(plat::utf8ToCodePage(c.codePage, c.utf8, bytes));
  EXPECT_EQ(bytes, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CodePageMissing,
    ::testing::Values(
        MissingCase{"euro sign in 932", 932, "1€表", "1?\x95\x5C"},
        // No best-fit look-alike: a silent 'e' would hide the loss.
        MissingCase{"accented letter in 932", 932, "café", "caf?"},
        MissingCase{"one mark for a character outside the bmp", 932, "a😀b", "a?b"},
        MissingCase{"japanese in 437", 437, "表x", "?x"},
        MissingCase{"bad utf8 in 932", 932, "a\xFF\xE3\x81" "b", "a???b"},
        MissingCase{"bad utf8 kept out of utf8", plat::kCodePageUtf8, "a\xC0\xAF", "a??"}),
    qaro_test::CaseName());

TEST(CodePageTest, AnUnknownCodePageCopiesTheBytesAndFails) {
  const std::string bytes = "abc\x95\x5C";
  std::string converted;
  // An unknown code page copies the bytes unchanged in both directions and returns false.
  EXPECT_FALSE(plat::codePageToUtf8(12345, bytes, converted));
  EXPECT_EQ(converted, bytes);
  EXPECT_FALSE(plat::utf8ToCodePage(12345, bytes, converted));
  EXPECT_EQ(converted, bytes);
}

TEST(CodePageTest, ALongTextWithOneBadByteConvertsAround) {
  std::string text;
  // 2000 repeats of two characters: 4000 characters, 12000 bytes in UTF-8 and 8000 in code page
  // 932.
  for (int i = 0; i < 2000; ++i) text += "収集";
  std::string bytes;
  ASSERT_TRUE(plat::utf8ToCodePage(932, text, bytes));
  ASSERT_EQ(bytes.size(), 8000u);
  // Offset 4000 is even, so the bad byte falls between characters, after 2000 of them; in UTF-8
  // that is offset 2000 × 3 = 6000, where the U+FFFD is expected.
  bytes.insert(4000, 1, '\xFF');
  std::string utf8;
  EXPECT_FALSE(plat::codePageToUtf8(932, bytes, utf8));
  EXPECT_EQ(utf8, text.substr(0, 6000) + FFFD_UTF8 + text.substr(6000));
}

// The stand-in reads the console's code page from the environment; Windows
// asks the system (GetOEMCP) and ignores the variable, which the first two
// values show apart.
TEST(CodePageTest, ConsoleCodePageFromTheEnvironmentOnTheStandIn) {
  unsigned first = 0;
  unsigned second = 0;
  {
    ScopedEnvironment variable("QARO_CONSOLE_CODE_PAGE", "850");
    // Two different values tell whether the variable is read at all or the system decides.
    first = plat::consoleOutputCodePage();
  }
  {
    ScopedEnvironment variable("QARO_CONSOLE_CODE_PAGE", "1252");
    second = plat::consoleOutputCodePage();
  }
  std::string probe;
  // Whatever the source, the result must be a code page the converter accepts.
  EXPECT_TRUE(plat::codePageToUtf8(first, "abc", probe)) << first << " is a code page the converter knows";
  if (first == second) GTEST_SKIP() << "the system's OEM code page (" << first << ") decides here";
  EXPECT_EQ(first, 850u);
  EXPECT_EQ(second, 1252u);
  {
    ScopedEnvironment variable("QARO_CONSOLE_CODE_PAGE");
    // With the variable unset the default is 932.
    EXPECT_EQ(plat::consoleOutputCodePage(), 932u) << "unset";
  }
  // Empty text, names, trailing junk, zero, values from 65536 up and negative numbers all fall
  // back to 932.
  for (const char* notANumber : {"", "cp437", "437x", "0", "65536", "999999", "-437"}) {
    ScopedEnvironment variable("QARO_CONSOLE_CODE_PAGE", notANumber);
    EXPECT_EQ(plat::consoleOutputCodePage(), 932u) << "\"" << notANumber << "\"";
  }
}

}  // namespace

#undef FFFD_UTF8
