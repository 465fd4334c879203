/*
 * Checks three ways of cutting text by a delimiter and pins how they differ on empty pieces. The
 * character rule cuts at the delimiter's first character and drops empty pieces. The string rule
 * keeps every piece, leading and trailing empty ones included. The regex rule keeps inner and
 * leading empty pieces but drops a trailing one. Each rule appends to the vector it is given, and
 * an empty delimiter yields nothing.
 */
#include "watch_ps/text_split.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/case_name.h"

namespace {

using Pieces = std::vector<std::string>;

struct SplitCase {
  const char* name;
  std::string text;
  std::string delimiter;
  Pieces byChar;
  Pieces byString;
  Pieces byRegex;
};

// Empty text gives no piece by character or regex, but one empty piece by string.
const SplitCase kCases[] = {
    {"EmptyText", "", ";", {}, {""}, {}},
    {"NoDelimiter", "abc", ";", {"abc"}, {"abc"}, {"abc"}},
    {"EmptyPieceAndTrailingDelimiter", "x;;y;", ";", {"x", "y"}, {"x", "", "y", ""}, {"x", "", "y"}},
    {"LeadingDelimiter", ";x", ";", {"x"}, {"", "x"}, {"", "x"}},
    {"DoubledDashOfAGuid", "a--b-", "-", {"a", "b"}, {"a", "", "b", ""}, {"a", "", "b"}},
    {"OnlyDelimiters", ";;", ";", {}, {"", "", ""}, {"", ""}},
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, EachRuleGivesItsPieces) {
  const SplitCase& c = GetParam();
  Pieces byChar;
  Pieces byString;
  Pieces byRegex;
  watch_ps::splitByChar(c.text, c.delimiter, byChar);
  watch_ps::splitByString(c.text, c.delimiter, byString);
  watch_ps::splitByRegex(c.text, c.delimiter, byRegex);
  EXPECT_EQ(byChar, c.byChar);
  EXPECT_EQ(byString, c.byString);
  EXPECT_EQ(byRegex, c.byRegex);
}

INSTANTIATE_TEST_SUITE_P(Cases, Split, ::testing::ValuesIn(kCases),
                         qaro_test::CaseName());

TEST(SplitByString, CutsAtTheWholeDelimiter) {
  Pieces pieces;
  watch_ps::splitByString("a::b::", "::", pieces);
  EXPECT_EQ(pieces, (Pieces{"a", "b", ""}));
}

TEST(SplitByChar, UsesTheFirstCharacterOfTheDelimiter) {
  Pieces pieces;
  watch_ps::splitByChar("a-b:c", "-:", pieces);
  EXPECT_EQ(pieces, (Pieces{"a", "b:c"}));
}

TEST(SplitByRegex, CutsAtEveryMatchOfThePattern) {
  Pieces pieces;
  // Each match consumes the pattern's own newline, so the first piece loses it while the last
  // keeps its trailing newline.
  watch_ps::splitByRegex("Id : VirtualMachine-vm-1\nId : VirtualMachine-vm-2\n", "\nId : ", pieces);
  EXPECT_EQ(pieces, (Pieces{"Id : VirtualMachine-vm-1", "VirtualMachine-vm-2\n"}));
  EXPECT_THROW(watch_ps::splitByRegex("x", "(", pieces), std::regex_error);
}

TEST(Split, EmptyDelimiterGivesNothing) {
  Pieces pieces;
  watch_ps::splitByChar("a;b", "", pieces);
  watch_ps::splitByString("a;b", "", pieces);
  watch_ps::splitByRegex("a;b", "", pieces);
  EXPECT_TRUE(pieces.empty());
}

TEST(Split, PiecesAlreadyThereAreKept) {
  Pieces pieces = {"old"};
  watch_ps::splitByChar("a;b", ";", pieces);
  watch_ps::splitByString("c", ";", pieces);
  watch_ps::splitByRegex("d;e", ";", pieces);
  EXPECT_EQ(pieces, (Pieces{"old", "a", "b", "c", "d", "e"}));
}

}  // namespace
