/*
 * Checks how a plat::Command is rendered as a Windows command line: quoteWindowsArgument quotes a
 * word so CommandLineToArgvW splits it back unchanged, isBatchFile spots .bat and .cmd names,
 * isSafeBatchWord and unsafeBatchWordPosition reject words that cmd.exe would interpret, and
 * windowsCommandLine joins the program and arguments, putting cmd.exe /C in front of batch files.
 */
#include <gtest/gtest.h>

#include <string>

#include "plat/process.h"

namespace {

struct QuoteCase {
  const char* input;
  const char* expected;
};

// The pairs listed beside quoteWindowsArgument, plus the words the runners
// meet in practice.
constexpr QuoteCase kQuoteCases[] = {
    {"hello", "hello"},
    {"hello world", "\"hello world\""},
    {"", "\"\""},
    {"hello\"world", "\"hello\\\"world\""},
    {"hello\"\"world", "\"hello\\\"\\\"world\""},
    {"hello\\world", "hello\\world"},
    {"hello\\\\world", "hello\\\\world"},
    {"hello\\\"world", "\"hello\\\\\\\"world\""},
    {"hello\\\\\"world", "\"hello\\\\\\\\\\\"world\""},
    {"hello world\\", "\"hello world\\\\\""},
    {"a&b|c^d %PATH% !x!", "\"a&b|c^d %PATH% !x!\""},
    {"a&b|c^d", "a&b|c^d"},
    {"tab\there", "\"tab\there\""},
    {"C:\\Program Files\\dir\\", "\"C:\\Program Files\\dir\\\\\""},
    {"trailing\\", "trailing\\"},
    {"\"", "\"\\\"\""},
    {"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"},
};

// Shell characters such as & | ^ alone do not cause quoting, as only the argument splitter reads
// these words.
TEST(QuoteWindowsArgument, FollowsCommandLineToArgvWRules) {
  for (const QuoteCase& c : kQuoteCases) {
    EXPECT_EQ(plat::quoteWindowsArgument(c.input), c.expected) << "input: " << c.input;
  }
}

struct NameCase {
  const char* name;
  bool expected;
};

TEST(IsBatchFile, KnowsBatchNamesWhateverTheirCase) {
  // Matching ignores case and trailing dots and spaces, and needs a real .bat or .cmd extension:
  // "bat", "x.batch" and "x.bat.exe" do not count.
  constexpr NameCase cases[] = {
      {"watch_check_log.BAT", true}, {"x.bat", true},   {"bin\\x.Cmd", true},  {"x.bat.", true},
      {"x.bat  ", true},             {"x.bat. .", true}, {"x.exe", false},      {"bat", false},
      {"x.bat.exe", false},          {"", false},        {"...", false},        {"x.batch", false},
  };
  for (const NameCase& c : cases) EXPECT_EQ(plat::isBatchFile(c.name), c.expected) << "name: [" << c.name << "]";
}

TEST(IsSafeBatchWord, AcceptsOnlyTheLiteralSet) {
  // Letters, digits, underscore, dash, braces, colon, dot and both slashes pass, as does an empty
  // word; spaces, cmd.exe metacharacters, comma, equals, semicolon, control characters and
  // non-ASCII bytes fail.
  constexpr NameCase cases[] = {
      {"", true},
      {"192_0_2_1", true},
      {"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", true},
      {"C:\\QARO\\temp/x.log", true},
      {"202401011200", true},
      {"a b", false},
      {"a&b", false},
      {"a|b", false},
      {"a^b", false},
      {"%PATH%", false},
      {"!x!", false},
      {"a;b", false},
      {"$(x)", false},
      {"\"", false},
      {"a,b", false},
      {"a=b", false},
      {"<", false},
      {">", false},
      {"(", false},
      {"a\tb", false},
      {"a\nb", false},
      {"caf\xc3\xa9", false},
  };
  for (const NameCase& c : cases) EXPECT_EQ(plat::isSafeBatchWord(c.name), c.expected) << "word: [" << c.name << "]";
}

TEST(UnsafeBatchWordPosition, NamesTheFirstUnsafeWord) {
  // Position 0 is the program name and arguments count from 1; -1 means every word is safe.
  EXPECT_EQ(plat::unsafeBatchWordPosition({"move.BAT", {"a", "b"}}), -1);
  // Only the first unsafe word is reported: "p&ss" at 2, although "x y" at 3 is unsafe too.
  EXPECT_EQ(plat::unsafeBatchWordPosition({"move.BAT", {"a", "p&ss", "x y"}}), 2);
  EXPECT_EQ(plat::unsafeBatchWordPosition({"my move.BAT", {"a"}}), 0);
  // The trailing dot still makes this a batch file, so "%x%" at 1 is reported.
  EXPECT_EQ(plat::unsafeBatchWordPosition({"move.bat.", {"%x%"}}), 1);
  // Programs that are not batch files take any argument: nothing parses it.
  EXPECT_EQ(plat::unsafeBatchWordPosition({"tool.exe", {"p&ss", "%PATH%"}}), -1);
}

TEST(WindowsCommandLine, RendersProgramsAndBatchFiles) {
  EXPECT_EQ(plat::windowsCommandLine({"bin\\rest\\mgr_rest_collect.exe", {"login", "8443", "1"}}),
            "bin\\rest\\mgr_rest_collect.exe login 8443 1");
  // A batch file runs through cmd.exe /C and its empty argument still appears as "".
  EXPECT_EQ(plat::windowsCommandLine({"watch_check_log.BAT", {"192_0_2_1", "", "x"}}),
            "cmd.exe /C watch_check_log.BAT 192_0_2_1 \"\" x");
  // A program path with a space is quoted like any argument, and the quote in "q\"" is escaped.
  EXPECT_EQ(plat::windowsCommandLine({"C:\\Program Files\\t.exe", {"a b", "q\""}}),
            "\"C:\\Program Files\\t.exe\" \"a b\" \"q\\\"\"");
  EXPECT_EQ(plat::windowsCommandLine({"tool.exe", {}}), "tool.exe");
}

}  // namespace
