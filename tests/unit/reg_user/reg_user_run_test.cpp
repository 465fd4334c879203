// Whole runs of the tool against the SCHTASKS stand-in (tests/fakes), which
// records every argument it receives and keeps the task's state.
#include "reg_user/reg_user.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plat/environment.h"
#include "reg_user/exit_codes.h"
#include "reg_user/schtasks_steps.h"
#include "support/scratch_dir.h"

namespace {

using nlohmann::json;
using Argv = std::vector<std::string>;

// The exact texts the tool prints, trailing newline included; the tests compare the whole captured
// output against them, so any change of wording or line ending fails.
const std::string kSucceeded = "User and password updates (GuestOS collection) were successful.\n";
const std::string kTaskMissing = "GuestOS collection does not exist in Task Scheduler.\n";
const std::string kChangeRefused =
    "User and password updates (GuestOS collection) failed. Please enter a valid user and password.\n";
const std::string kNotAdministrator =
    "The user name entered is not an administrators authorized user. Try again with the administrator "
    "permission username.\n";
// Seeded into task.json as the task's action and expected unchanged as the /TR value of the create
// call, so the percent signs and quotes must pass through unexpanded.
const std::string kAction = "\"%QARO_WATCH_PATH_MG%QARO_START_DAILY.bat\"";

// The argument lists a successful run passes to SCHTASKS, in order: the verbose list query, the
// short query, the account change, then the forced recreate.
Argv detailedQuery() { return {"/Query", "/V", "/FO", "LIST", "/TN", "QAROMG\\LogCollectDAILY"}; }
Argv shortQuery() { return {"/Query", "/TN", "QAROMG\\LogCollectDAILY"}; }
Argv changeCall(const std::string& user, const std::string& password) {
  return {"/Change", "/TN", "QAROMG\\LogCollectDAILY", "/RU", user, "/RP", password};
}
// /F lets the create overwrite the existing task; the start time is the one read from the listing,
// so the recreated task keeps its schedule.
Argv createCall(const std::string& user, const std::string& password, const std::string& start) {
  return {"/Create", "/F",  "/SC", "DAILY", "/RL", "HIGHEST", "/TR", kAction,
          "/TN",     "QAROMG\\LogCollectDAILY", "/RU", user, "/RP", password, "/ST", start};
}

// calls.jsonl records each argument as hex text, two digits per byte, e.g. "2f55" yields '/' then
// 'U'; the i + 1 < size test drops a lone trailing digit instead of reading past the end.
std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// Each test gets its own scratch directory; SetUp points SCHTASKS at it and seeds a task that runs
// as SYSTEM at 3:00:00, which later tests overwrite or delete before calling run.
class RegUserRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable names the directory where the SCHTASKS program keeps task.json and writes
    // calls.jsonl; ASSERT_TRUE ends the test here if it cannot be set.
    ASSERT_TRUE(plat::setEnvironment("FAKE_SCHTASKS_DIR", dir_.path()));
    writeJson("task.json", json{{"user", "SYSTEM"}, {"startTime", "3:00:00"}, {"action", kAction}});
  }
  // Unset so that tests outside this fixture, such as SystemSchtasks below, run without it.
  void TearDown() override { plat::unsetEnvironment("FAKE_SCHTASKS_DIR"); }

  void writeJson(const std::string& name, const json& value) {
    qaro_test::writeWholeFile(dir_.file(name), value.dump());
  }
  // With task.json gone the SCHTASKS program answers as if the task did not exist; the return
  // value of std::remove is ignored.
  void removeTask() { std::remove(dir_.file("task.json").c_str()); }
  json task() const { return json::parse(qaro_test::readWholeFile(dir_.file("task.json"))); }

  // One JSON object per line, one line per SCHTASKS start, so the vector keeps the order in which
  // the tool ran its calls.
  std::vector<Argv> calls() const {
    std::vector<Argv> all;
    std::istringstream lines(qaro_test::readWholeFile(dir_.file("calls.jsonl")));
    for (std::string line; std::getline(lines, line);) {
      const json call = json::parse(line);
      Argv argv;
      for (const auto& word : call["argv"]) argv.push_back(fromHex(word.get<std::string>()));
      all.push_back(argv);
    }
    return all;
  }

  // updateTaskAccount takes a full argv, so the program name goes first; the schtasks path
  // defaults to kFake and the start-failure test passes other paths.
  int run(const Argv& args, std::string& printed, const std::string& schtasks = kFake) {
    Argv full = {"QARO_REG_USER.exe"};
    full.insert(full.end(), args.begin(), args.end());
    std::ostringstream out;
    const int status = reg_user::updateTaskAccount(full, schtasks, out);
    printed = out.str();
    return status;
  }

  static const std::string kFake;
  qaro_test::ScratchDir dir_;
};

// Built from the QARO_FAKES_DIR macro, which these sources use but do not define.
const std::string RegUserRun::kFake = std::string(QARO_FAKES_DIR) + "/fake_schtasks.exe";

TEST_F(RegUserRun, SuccessChangesTheAccountAndRecreatesTheTask) {
  std::string printed;
  EXPECT_EQ(run({"/u", "admin", "/p", "secret"}, printed), 0);
  EXPECT_EQ(printed, kSucceeded);
  const std::vector<Argv> expected = {detailedQuery(), shortQuery(), changeCall("admin", "secret"),
                                      createCall("admin", "secret", "3:00:00")};
  // Comparing the whole vector also proves that no extra call was made and that the order was
  // kept.
  EXPECT_EQ(calls(), expected);
  const json now = task();
  EXPECT_EQ(now["user"], "admin");
  EXPECT_EQ(now["action"], kAction);
  EXPECT_EQ(now["startTime"], "3:00:00");
  EXPECT_EQ(now["schedule"], "DAILY");
  EXPECT_EQ(now["runLevel"], "HIGHEST");
}

TEST_F(RegUserRun, MissingTaskChangesNothing) {
  removeTask();
  std::string printed;
  // Only the first query runs; its answer stops the tool before any change, and upper-case /U and
  // /P are accepted.
  EXPECT_EQ(run({"/U", "admin", "/P", "secret"}, printed), reg_user::kExitTaskMissing);
  EXPECT_EQ(printed, kTaskMissing);
  EXPECT_EQ(calls(), std::vector<Argv>{detailedQuery()});
}

TEST_F(RegUserRun, ListingWithoutStartTimeEndsSilently) {
  // The listing then has no start-time line, so the tool gives up after the query with
  // kExitFailure and prints nothing.
  writeJson("task.json", json{{"user", "SYSTEM"}, {"action", kAction}});
  std::string printed;
  EXPECT_EQ(run({"/U", "admin", "/P", "secret"}, printed), reg_user::kExitFailure);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(calls(), std::vector<Argv>{detailedQuery()});
}

// A start time that SCHTASKS would refuse at the create step stops the run
// before the account is changed, so the task is never left half done.
TEST_F(RegUserRun, StartTimeThatIsNoTimeChangesNothing) {
  // A carriage return after the time, which the start-time check refuses.
  writeJson("task.json", json{{"user", "SYSTEM"}, {"startTime", "3:00:00\r"}, {"action", kAction}});
  std::string printed;
  EXPECT_EQ(run({"/U", "admin", "/P", "secret"}, printed), reg_user::kExitFailure);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(calls(), std::vector<Argv>{detailedQuery()});
  // The user is still SYSTEM, so no change call reached the task.
  EXPECT_EQ(task()["user"], "SYSTEM");
}

TEST_F(RegUserRun, WrongPasswordStopsBeforeTheCreate) {
  // scenario.json makes the SCHTASKS program refuse a change whose password differs from "right".
  writeJson("scenario.json", json{{"password", "right"}});
  std::string printed;
  EXPECT_EQ(run({"/U", "admin", "/P", "wrong"}, printed), reg_user::kExitChangeRefused);
  EXPECT_EQ(printed, kChangeRefused);
  const std::vector<Argv> expected = {detailedQuery(), shortQuery(), changeCall("admin", "wrong")};
  EXPECT_EQ(calls(), expected);
  // The refused change leaves the task as it was, and no create follows.
  EXPECT_EQ(task()["user"], "SYSTEM");
}

TEST_F(RegUserRun, WarningOnCreateMeansNoAdministrator) {
  // A warning in the create answer is read as a user without administrator rights; all four calls
  // were already made.
  writeJson("scenario.json", json{{"create", "warning"}});
  std::string printed;
  EXPECT_EQ(run({"/U", "user", "/P", "secret"}, printed), reg_user::kExitNotAdministrator);
  EXPECT_EQ(printed, kNotAdministrator);
  EXPECT_EQ(calls().size(), 4u);
}

// Here the change has already taken effect when the create fails, so the task keeps the new user
// while the tool exits silently with kExitFailure.
TEST_F(RegUserRun, ErrorOnCreateEndsSilentlyAfterTheChange) {
  writeJson("scenario.json", json{{"create", "error"}});
  std::string printed;
  EXPECT_EQ(run({"/U", "admin", "/P", "secret"}, printed), reg_user::kExitFailure);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(calls().size(), 4u);
  EXPECT_EQ(task()["user"], "admin");
}

// Without the Japanese markers no start-time line is found: nothing changes.
TEST_F(RegUserRun, EnglishSchtasksChangesNothing) {
  writeJson("scenario.json", json{{"english", true}});
  std::string printed;
  EXPECT_EQ(run({"/U", "admin", "/P", "secret"}, printed), reg_user::kExitFailure);
  EXPECT_EQ(printed, "");
  // The run stops after the verbose query because no start-time line was found.
  EXPECT_EQ(calls(), std::vector<Argv>{detailedQuery()});
  removeTask();
  // Even with the task deleted the exit is kExitFailure, not kExitTaskMissing, and nothing is
  // printed: without the markers the missing-task answer is not told apart.
  EXPECT_EQ(run({"/U", "admin", "/P", "secret"}, printed), reg_user::kExitFailure);
  EXPECT_EQ(printed, "");
}

// "*" makes SCHTASKS ask for the password; its standard input is empty, so
// the question fails at once instead of waiting for an answer.
TEST_F(RegUserRun, AsteriskPasswordFailsInsteadOfWaiting) {
  std::string printed;
  EXPECT_EQ(run({"/U", "admin", "/P", "*"}, printed), reg_user::kExitChangeRefused);
  EXPECT_EQ(printed, kChangeRefused);
  // Only the last call is checked: the asterisk reaches SCHTASKS verbatim as the /RP value.
  EXPECT_EQ(calls().back(), changeCall("admin", "*"));
  EXPECT_EQ(task()["user"], "SYSTEM");
}

TEST_F(RegUserRun, HelpRunsNoSchtasks) {
  std::string printed;
  // "/?" in the place of the user name still shows the usage; the exit is 0 and SCHTASKS is never
  // started.
  EXPECT_EQ(run({"/U", "/?"}, printed), 0);
  EXPECT_EQ(printed, "QARO_REG_USER.exe [/?] /u <User> /p <Passwd> \n");
  EXPECT_TRUE(calls().empty());
}

TEST_F(RegUserRun, SchtasksThatCannotStartEndsSilently) {
  std::string printed;
  // Neither a path to a file that is not there nor an empty path starts anything, so calls.jsonl
  // stays empty and the tool exits silently.
  EXPECT_EQ(run({"/U", "admin", "/P", "secret"}, printed, std::string(QARO_FAKES_DIR) + "/no_such_schtasks.exe"),
            reg_user::kExitFailure);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(run({"/U", "admin", "/P", "secret"}, printed, ""), reg_user::kExitFailure);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(calls().empty());
}

// One awkward account for the parameterised run; storedUser is the user the task should hold
// afterwards, which differs from user only when user is empty.
struct Account {
  const char* name;
  std::string user;
  std::string password;
  std::string storedUser;  // the run-as account SCHTASKS keeps
};

// Values that a command line would split, quote, expand or take as options; each must arrive at
// SCHTASKS as one argument, unchanged.
const Account kAccounts[] = {
    {"Blanks", "Domain User", "pass word  ", "Domain User"},
    {"Quotes", "a\"b", "\"quoted\" \"", "a\"b"},
    {"BackslashesBeforeQuotes", "DOM\\x", "a\\\"b\\\\\"c", "DOM\\x"},
    {"CommandCharacters", "a&b|c", "&|<>^()", "a&b|c"},
    {"Caret", "^x^", "^^^", "^x^"},
    {"PercentVariable", "%USERNAME%", "%PATH%", "%USERNAME%"},
    {"DelayedExpansion", "!x!", "!x!%!", "!x!"},
    {"TrailingBackslash", "user\\", "pass\\", "user\\"},
    {"TrailingBackslashWithBlank", "a b\\", "c d\\\\", "a b\\"},
    {"NonAscii", "管理者", "パスワード", "管理者"},
    {"EmptyPassword", "admin", "", "admin"},
    {"EmptyUserIsSystem", "", "ignored", "SYSTEM"},
    {"OptionLikeValues", "/RU", "/ST", "/RU"},
};

// gtest prints the parameter through this overload, so failures show the case name instead of the
// raw bytes.
void PrintTo(const Account& a, std::ostream* os) { *os << a.name; }

// Inherits RegUserRun, so each account gets a fresh scratch directory and a fresh SYSTEM task.
class RegUserAccount : public RegUserRun, public ::testing::WithParamInterface<Account> {};

TEST_P(RegUserAccount, ReachesSchtasksAsOneArgumentByteForByte) {
  const Account& a = GetParam();
  // Placed so that each value is the one taken even when it is empty.
  std::string printed;
  // On failure the streamed output shows what the tool printed.
  EXPECT_EQ(run({"/P", a.password, "/U", a.user}, printed), 0) << printed;
  EXPECT_EQ(printed, kSucceeded);
  const std::vector<Argv> expected = {detailedQuery(), shortQuery(), changeCall(a.user, a.password),
                                      createCall(a.user, a.password, "3:00:00")};
  EXPECT_EQ(calls(), expected);
  // For EmptyUserIsSystem the change and create carry an empty /RU and the task ends up under
  // SYSTEM.
  EXPECT_EQ(task()["user"], a.storedUser);
}

// The case name becomes the test name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Table, RegUserAccount, ::testing::ValuesIn(kAccounts),
                         [](const ::testing::TestParamInfo<Account>& info) { return std::string(info.param.name); });

TEST(SystemSchtasks, IsNamedByItsFullPathInTheSystemDirectory) {
  // An empty result means no system directory is known, and the test is skipped.
  const std::string path = reg_user::systemSchtasks();
  if (path.empty()) GTEST_SKIP() << "no system directory here (QARO_SYSTEM_DIR unset)";
  const std::string tail = "\\schtasks.exe";
  // The path must be longer than the tail, which also makes substr(1, 2) below safe.
  ASSERT_GT(path.size(), tail.size());
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
  // Absolute by either form: a leading '/' or a drive letter, as in
  // "C:\\Windows\\System32\\schtasks.exe" where characters 1 and 2 are ":\\".
  EXPECT_TRUE(path[0] == '/' || path.substr(1, 2) == ":\\") << path;
}

}  // namespace
