/*
 * Checks two encoders that prepare text for PowerShell. quotePsLiteral wraps a value in a
 * single-quoted literal. encodePsCommand produces the text passed after -EncodedCommand, and it
 * fails, leaving its output alone, on input that plat::isStrictUtf8 rejects. The quoting rows run
 * through a parameterized suite named after each row's name field. The encoding rows are looped
 * over inside ordinary tests.
 */
#include "common/ps_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/utf8.h"
#include "support/case_name.h"

namespace {

// One quoting row: name labels the generated test, value is the input, and literal is the exact
// expected output including both outer quotes.
struct QuoteCase {
  const char* name;
  std::string value;
  std::string literal;
};

// PowerShell ends a single-quoted literal at any of its five single quotes
// and reads two in a row as one, so each is doubled; nothing else is special.
const QuoteCase kQuoteCases[] = {
    {"Plain", "adm", "'adm'"},
    {"Empty", "", "''"},
    {"Apostrophe", "'", "''''"},
    {"ApostropheInside", "it's", "'it''s'"},
    {"LeftSingleQuotationMark", "a\u2018b", "'a\u2018\u2018b'"},
    {"RightSingleQuotationMark", "a\u2019b", "'a\u2019\u2019b'"},
    {"SingleLow9QuotationMark", "a\u201Ab", "'a\u201A\u201Ab'"},
    {"SingleHighReversed9QuotationMark", "a\u201Bb", "'a\u201B\u201Bb'"},
    {"AllFiveInARow", "'\u2018\u2019\u201A\u201B", "'''\u2018\u2018\u2019\u2019\u201A\u201A\u201B\u201B'"},
    {"Variable", "$x", "'$x'"},
    {"Subexpression", "$(Remove-Item x)", "'$(Remove-Item x)'"},
    {"Backtick", "`", "'`'"},
    {"BacktickBeforeQuote", "`'", "'`'''"},
    {"DoubleQuotesAndPercent", "\"%PATH%\" \u201C", "'\"%PATH%\" \u201C'"},
    {"LineBreak", "a\r\nb", "'a\r\nb'"},
};

class QuotePsLiteral : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuotePsLiteral, DoublesEverySingleQuoteAndNothingElse) {
  EXPECT_EQ(com::quotePsLiteral(GetParam().value), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuotePsLiteral, ::testing::ValuesIn(kQuoteCases),
                         qaro_test::CaseName());

TEST(EncodePsCommand, IsBase64OfUtf16LittleEndian) {
  const struct {
    std::string script;
    std::string encoded;
  } cases[] = {
      {"dir", "ZABpAHIA"},
      {"", ""},
      {"\u00e9", "6QA="},                   // E9 00
      {"\U0001F600", "PdgA3g=="},           // surrogate pair D83D DE00
      {"[Guid]::NewGuid().toString() ", "WwBHAHUAaQBkAF0AOgA6AE4AZQB3AEcAdQBpAGQAKAApAC4AdABvAFMAdAByAGkAbgBnACgAKQAgAA=="},
  };
  for (const auto& c : cases) {
    // Seeded with a non-empty value so that the empty-script row proves the output is overwritten
    // rather than just left alone.
    std::string encoded = "old";
    EXPECT_TRUE(com::encodePsCommand(c.script, encoded)) << c.script;
    EXPECT_EQ(encoded, c.encoded) << c.script;
  }
}

TEST(EncodePsCommand, RefusesTextThatIsNotStrictUtf8) {
  // Each sample breaks strict UTF-8 in a different way, including a sequence cut short at the end
  // and one left unfinished before more text.
  for (const std::string bad : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x80"}) {
    // A refused input must not touch the output argument, which the non-empty seed makes visible.
    std::string encoded = "kept";
    EXPECT_FALSE(com::encodePsCommand(bad, encoded));
    EXPECT_EQ(encoded, "kept");
    EXPECT_FALSE(plat::isStrictUtf8(bad));
  }
  // Guards against a checker so strict that it also rejects valid two-, three- and four-byte
  // sequences.
  EXPECT_TRUE(plat::isStrictUtf8("plain \u00e9 \u2019 \U0001F600"));
}

}  // namespace
