/*
 * Table tests for mng_auth::normalizeIpadrs and parseAuthArguments. parseAuthArguments takes argv
 * with the program name first, fills an AuthArguments and returns 0 or 1. When it shows usage, it
 * writes kUsageLine and a newline to the given stream, and each row checks that output beside the
 * result.
 */
#include "mng_auth/auth_arguments.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using mng_auth::AuthArguments;
using mng_auth::kUsageLine;

// Each part loses its leading zeros, so 012 becomes 12. Junk after the digits, doubled or outer
// dots, blanks and a sign are skipped or read with the number, so -0 passes and -1 does not.
// Exactly four parts in the range 0..255 are needed. A part that starts with a letter, or that
// overflows, gives empty text.
TEST(NormalizeIpadrs, OneStoredFormPerAddress) {
  struct Case {
    const char* text;
    const char* normalised;
  };
  const Case cases[] = {
      {"192.0.2.5", "192.0.2.5"},
      {"192.000.002.012", "192.0.2.12"},
      {"0198.051.100.009", "198.51.100.9"},
      {"192.0.2.4x", "192.0.2.4"},
      {"192..0.2.4.", "192.0.2.4"},
      {".192.0.2.4", "192.0.2.4"},
      {" 192.+0.2.4", "192.0.2.4"},
      {"-0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"1.2.3", ""},
      {"192.0.2.4.5", ""},
      {"256.0.0.1", ""},
      {"-1.0.0.1", ""},
      {"a.b.c.d", ""},
      {"192.0.2.x4", ""},
      {"99999999999.0.0.1", ""},
      {"", ""},
      {"/U", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(mng_auth::normalizeIpadrs(c.text), c.normalised) << c.text;
}

// args leaves out the program name. result is the return value expected, and printsUsage says
// whether the usage line must appear.
struct ParseCase {
  std::vector<std::string> args;  // after the program name
  int result;
  bool printsUsage;
};

// Four forms pass: /? alone or with /Y, /V with an optional /Y, /I with /D, and /I with both /U
// and /P. Options ignore case and order, each may appear at most once, and /U or /P need a value.
// Anything else returns 1 and prints usage; /? with /Y prints usage but returns 0.
TEST(ParseAuthArguments, AcceptsOnlyTheFourInvocations) {
  const ParseCase cases[] = {
      {{}, 1, true},
      {{"/?"}, 0, true},
      {{"/?", "/Y"}, 0, true},
      {{"/?", "/V"}, 1, true},
      {{"/V"}, 0, false},
      {{"/v", "/y"}, 0, false},
      {{"/I", "192.0.2.4", "/D"}, 0, false},
      {{"/d", "/i", "192.0.2.4", "/y"}, 0, false},
      {{"/I", "192.0.2.4", "/U", "u", "/P", "p"}, 0, false},
      {{"/p", "p", "/u", "u", "/i", "192.0.2.4", "/Y"}, 0, false},
      // Values are taken as they are, even when they look like options.
      {{"/I", "192.0.2.4", "/U", "/P", "/P", "/U"}, 0, false},
      {{"/IP", "192.0.2.4", "/D"}, 1, true},
      {{"-I", "192.0.2.4", "/D"}, 1, true},
      {{"I", "192.0.2.4", "/D"}, 1, true},
      {{"/X"}, 1, true},
      {{"/V", "/V"}, 1, true},
      {{"/?", "/?"}, 1, true},
      {{"/Y", "/Y", "/V"}, 1, true},
      {{"/I", "192.0.2.4", "/D", "/D"}, 1, true},
      {{"/I", "192.0.2.4", "/I", "192.0.2.5", "/D"}, 1, true},
      {{"/I"}, 1, true},
      {{"/I", "1.2.3"}, 1, true},
      {{"/I", "256.0.0.1", "/D"}, 1, true},
      {{"/I", "/U", "u", "/P", "p"}, 1, true},
      {{"/I", "192.0.2.4", "/D", "/U", "u"}, 1, true},
      {{"/I", "192.0.2.4", "/U", "u"}, 1, true},
      {{"/I", "192.0.2.4", "/P", "p"}, 1, true},
      {{"/I", "192.0.2.4", "/U", "u", "/P"}, 1, true},
      {{"/V", "/I", "192.0.2.4", "/D"}, 1, true},
      {{"/I", "192.0.2.4", "/U", "u", "/P", "p", "/V"}, 1, true},
      {{"/I", "192.0.2.4", "/U", "u", "/P", "p", "/?"}, 1, true},
      {{"/U", "u", "/P", "p"}, 1, true},
      {{"/D"}, 1, true},
      {{"/Y"}, 1, true},
      {{"/V", "/U", "u"}, 1, true},
      {{"/I", "192.0.2.4", "/U", "u", "/U", "v", "/P", "p"}, 1, true},
      // An empty value counts as not given, and a later one replaces it.
      {{"/I", "192.0.2.4", "/U", "", "/U", "v", "/P", "p"}, 0, false},
      {{"/I", "192.0.2.4", "/U", "", "/P", "p"}, 1, true},
      // A user name must be UTF-8 to reach the credential file intact.
      {{"/I", "192.0.2.4", "/U", "\xff\xfe", "/P", "p"}, 1, true},
      {{"/I", "192.0.2.4", "/U", "\xed\xa0\x80", "/P", "p"}, 1, true},
      {{"/I", "192.0.2.4", "/U", "\xe3\x83\xa6\xe3\x83\xbc\xe3\x82\xb6", "/P", "\xff"}, 0, false},
  };
  for (const ParseCase& c : cases) {
    std::vector<std::string> argv{"QARO_MNG_AUTH.exe"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::ostringstream out;
    AuthArguments parsed;
    std::string joined;
    // Brackets around each argument make empty or blank arguments visible in the failure message.
    for (const std::string& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(mng_auth::parseAuthArguments(argv, parsed, out), c.result) << joined;
    EXPECT_EQ(out.str(), c.printsUsage ? std::string(kUsageLine) + "\n" : "") << joined;
  }
}

// Only the address is normalised. The user and password keep their backslashes, quotes and spaces,
// and lowercase options set the same flags as uppercase ones.
TEST(ParseAuthArguments, KeepsValuesVerbatim) {
  const std::vector<std::string> argv{"QARO_MNG_AUTH.exe", "/i", "192.0.2.001", "/u", "Dom\\User \"x\"", "/p",
                                      "Pass word", "/y"};
  std::ostringstream out;
  AuthArguments parsed;
  ASSERT_EQ(mng_auth::parseAuthArguments(argv, parsed, out), 0);
  EXPECT_EQ(parsed.ipAddress, "192.0.2.1");
  EXPECT_EQ(parsed.user, "Dom\\User \"x\"");
  EXPECT_EQ(parsed.password, "Pass word");
  EXPECT_TRUE(parsed.noConfirm);
  EXPECT_FALSE(parsed.deleteEntry);
  EXPECT_FALSE(parsed.listEntries);
  EXPECT_FALSE(parsed.help);
}

}  // namespace
