/*
 * Runs parseUserArguments over a table of argument lists and checks its result, everything it
 * wrote and, on success, the user and password it filled in. /u and /p match in either case and
 * take the next word as their value, even a word that is itself an option. "/?" anywhere shows
 * only the usage. A repeated option whose field is already set, a missing value or a short list is
 * refused with the invalid-arguments text.
 */
#include "reg_user/user_arguments.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "reg_user/exit_codes.h"

namespace {

using reg_user::parseUserArguments;
using reg_user::UserArguments;

// The blank before the newline belongs to the expected text.
const std::string kUsage = "QARO_REG_USER.exe [/?] /u <User> /p <Passwd> \n";
const std::string kInvalid = "Invalid arguments.\n" + kUsage;

// args excludes the program name; printed is everything the parser wrote, including the empty
// string when it wrote nothing.
struct Case {
  const char* name;
  std::vector<std::string> args;  // after the program name
  int result;
  std::string printed;
  std::string user;
  std::string password;
};

// Fewer than four words fail, and "/?" wins even in the place of a value. Words that are not
// exactly /u or /p, such as "/USER" or "-U", are skipped, and success needs neither option, so
// both fields may stay empty.
const Case kCases[] = {
    {"UserThenPassword", {"/u", "admin", "/p", "secret"}, 0, "", "admin", "secret"},
    {"UpperCaseOptions", {"/U", "admin", "/P", "secret"}, 0, "", "admin", "secret"},
    {"PasswordFirst", {"/P", "secret", "/u", "admin"}, 0, "", "admin", "secret"},
    {"HelpAlone", {"/?"}, reg_user::kParseUsageShown, kUsage, "", ""},
    {"HelpAfterOptions", {"/U", "admin", "/P", "secret", "/?"}, reg_user::kParseUsageShown, kUsage, "", ""},
    {"HelpInPlaceOfAValue", {"/U", "/?", "/P", "secret"}, reg_user::kParseUsageShown, kUsage, "", ""},
    {"NoArguments", {}, reg_user::kExitInvalidArguments, kInvalid, "", ""},
    {"OnlyTheUser", {"/U", "admin"}, reg_user::kExitInvalidArguments, kInvalid, "", ""},
    {"ThreeArguments", {"/U", "admin", "/P"}, reg_user::kExitInvalidArguments, kInvalid, "", ""},
    {"UserTwice", {"/U", "a", "/U", "b"}, reg_user::kExitInvalidArguments, kInvalid, "", ""},
    {"PasswordTwice", {"/P", "a", "/p", "b", "/U", "c"}, reg_user::kExitInvalidArguments, kInvalid, "", ""},
    {"PasswordWithoutValue", {"/U", "admin", "x", "/P"}, reg_user::kExitInvalidArguments, kInvalid, "", ""},
    // An empty first value leaves the field empty, so a second one is taken.
    {"EmptyUserThenAnother", {"/U", "", "/U", "admin"}, 0, "", "admin", ""},
    {"NoOptionAmongFour", {"/USER", "-U", "word", ""}, 0, "", "", ""},
    {"UserAndTwoStrayWords", {"/U", "admin", "stray", "words"}, 0, "", "admin", ""},
    // The option word itself may be a value: "/P" after /U is the user name.
    {"OptionWordAsValue", {"/U", "/P", "/P", "/U"}, 0, "", "/P", "/U"},
    {"ValuesVerbatim", {"/u", "DOM\\a b\"c", "/p", " &|^%PATH%!x!\\"}, 0, "", "DOM\\a b\"c", " &|^%PATH%!x!\\"},
    {"NonAsciiName", {"/u", "管理者", "/p", "パスワード"}, 0, "", "管理者", "パスワード"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ParseUserArguments : public ::testing::TestWithParam<Case> {};

TEST_P(ParseUserArguments, FollowsTheArgumentTable) {
  const Case& c = GetParam();
  // The parser skips the first element as the program name, so one is put in front.
  std::vector<std::string> args = {"QARO_REG_USER.exe"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  UserArguments parsed;
  std::ostringstream out;
  EXPECT_EQ(parseUserArguments(args, parsed, out), c.result);
  EXPECT_EQ(out.str(), c.printed);
  // The fields are compared only on success; after usage or an error their content is not
  // specified by these tests.
  if (c.result == 0) {
    EXPECT_EQ(parsed.user, c.user);
    EXPECT_EQ(parsed.password, c.password);
  }
}

// Each case name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Table, ParseUserArguments, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
