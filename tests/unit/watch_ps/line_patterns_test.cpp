// The hand-written matchers agree with the regular expressions they stand
// for, which serve here as the reference on short texts (where std::regex's
// recursion does no harm).
#include "watch_ps/line_patterns.h"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Pieces = std::vector<std::string>;

// The texts cover where a hand matcher could part from the pattern: no final line feed, blank
// lines, the key inside a longer word or after a blank, blanks and tabs before the colon, a line
// feed between key and colon, and a key left with no value at the end.
const char* const kTexts[] = {
    "",
    "Id : vm-1",
    "Id           : VirtualMachine-vm-101\nPersistentId : 5012\nPowerState   : PoweredOn\n",
    "banner\nId : a\n\nId : b\n",
    "Id : a\nId : b",
    "xId : a\n Id : b\nIdent : c\nId: d\nId :e\nId\t \t: f\n",
    "Id\n: spans a line feed\nId : g",
    "Id : a\n\nId : ",
    "VmId        : VirtualMachine-vm-101\nIPAddress   : {}\nGuestFamily : windowsGuest\n\nVmId : x",
    "Id : Id : two on one line\nId:: no blank\nId :  two blanks",
    "\n\n\nId : after blank lines",
};

// "Id" is the tail of the other two keys, so a split on "Id" must not cut at "VmId" or
// "PersistentId".
const char* const kKeys[] = {"Id", "VmId", "PersistentId"};

// splitByRegex's rule with "^" at every line start.
Pieces referenceSplit(const std::string& text, const std::string& key) {
  Pieces pieces;
  // An empty text gives an empty list.
  if (text.empty()) return pieces;
  const std::regex expression("^" + key + "\\s*: ", std::regex::ECMAScript | std::regex::multiline);
  const std::sregex_token_iterator end;
  // Submatch -1 takes the text between matches as pieces; each key and its ": " are dropped.
  for (std::sregex_token_iterator it(text.begin(), text.end(), expression, -1); it != end; ++it) pieces.push_back(*it);
  return pieces;
}

TEST(LinePatterns, SplitAtLineKeyCutsWhereTheMultilinePatternMatches) {
  for (const char* text : kTexts) {
    for (const char* key : kKeys) {
      Pieces pieces;
      watch_ps::splitAtLineKey(text, key, pieces);
      EXPECT_EQ(pieces, referenceSplit(text, key)) << "text: " << text << " key: " << key;
    }
  }
}

TEST(LinePatterns, SplitAtLineKeyKeepsTheTextBeforeTheFirstRecord) {
  Pieces pieces;
  watch_ps::splitAtLineKey("Name Port\n----\n\nId : a\nx\n\nId : b\n", "Id", pieces);
  // A blank line before a key does not stop the match, and each piece keeps the line feeds that
  // end its record.
  EXPECT_EQ(pieces, (Pieces{"Name Port\n----\n\n", "a\nx\n\n", "b\n"}));
}

TEST(LinePatterns, StripKeyPrefixRemovesTheMatchAtTheStartOnly) {
  const char* const kLines[] = {"PowerState   : PoweredOn", "PowerState: x", "PowerState : ", " PowerState : x",
                                "xPowerState : y", "PowerState   :PoweredOn", "PowerState : a : b", ""};
  // The \s* allows any number of blanks, even none, before the colon but exactly one blank after
  // it; "PowerState   :PoweredOn" and " PowerState : x" therefore stay unchanged.
  const std::regex expression("^PowerState\\s*: ");
  for (const char* line : kLines) {
    EXPECT_EQ(watch_ps::stripKeyPrefix(line, "PowerState"), std::regex_replace(line, expression, ""))
        << "line: " << line;
  }
}

TEST(LinePatterns, KeyLineValueColumnIsTheLengthOfTheKeyLineMatch) {
  const char* const kLines[] = {
      "IPAddress   : {198.51.100.21,",
      "IPAddress   : {}",
      "   : leading blank",
      "\tIPAddress : tab",
      "no colon at all",
      "a: ",
      ": ",
      "x:",
      "Name : a : b",
      "Name : a\rb : c",
      "Name\r : c",
      "ab",
      "",
      "Key :  two blanks",
      "PersistentId : 5012a3b4-c5d6-e7f8-9012-3456789abcde",
  };
  // The greedy .* runs to the last ": " on the line, so "Name : a : b" gives 11, the column of
  // "b"; ECMAScript's dot stops at a carriage return, so "Name : a\rb : c" gives 7; a line opening
  // with a blank or tab gives 0.
  const std::regex expression("^[^\\s].*: ");
  for (const char* line : kLines) {
    std::smatch match;
    const std::string text(line);
    const std::size_t expected = std::regex_search(text, match, expression) ? match.length(0) : 0;
    EXPECT_EQ(watch_ps::keyLineValueColumn(text), expected) << "line: " << line;
  }
}

TEST(LinePatterns, ContinuationLinesBeginWithABlank) {
  // Only a leading space marks a continuation; a tab or an empty line does not.
  EXPECT_TRUE(watch_ps::isContinuationLine("              fe80::1}"));
  EXPECT_TRUE(watch_ps::isContinuationLine(" "));
  EXPECT_FALSE(watch_ps::isContinuationLine(""));
  EXPECT_FALSE(watch_ps::isContinuationLine("\tx"));
  EXPECT_FALSE(watch_ps::isContinuationLine("GuestFamily : windowsGuest"));
}

}  // namespace
