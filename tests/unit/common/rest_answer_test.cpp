/*
 * Tests the two REST answer paths. readRestAnswer judges a client's output against one step's
 * texts. askRestHolding runs the client while holding the address's semaphore. readRestAnswer
 * cases check the returned RestAnswer and the log lines that RunLogCapture collects.
 * askRestHolding cases run against FakeRestInstall and check the reply, the client's arguments,
 * and the log lines that follow the masked Execute line.
 */
#include "common/rest_answer.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "common/run_log_capture.h"
#include "common/text_file.h"
#include "support/fake_rest_install.h"

namespace {

using qaro_test::FakeRestInstall;

// checkObject decides whether notObject is set, and only then is an array rejected. Compare
// ArrayWhenAnyValueWillDo, which gives Read, with ArrayNotObject, which gives NotObject. With
// unreadableFails set, a rejected output also adds a "pipeCommandProcess(kind) error!! ret = 1"
// line built from failedKind and failedWhere.
com::RestAnswerTexts stepTexts(bool checkObject, bool unreadableFails) {
  com::RestAnswerTexts texts;
  texts.notHeld = "step,Semapho openWait error !! IPAddr=192.0.2.71";
  texts.failedKind = "kind";
  texts.failedWhere = ", IPAddr=192.0.2.71";
  texts.exitOneWarning = "job failed";
  texts.outputDebug = "kind cmdResult: ";
  texts.notJson = {"json parse error!! msg: "};
  if (checkObject) texts.notObject = {"answer is not object!!", false};
  texts.unreadableFails = unreadableFails;
  return texts;
}

// Lines "LEVEL message"; an expected line ending in '*' only gives the start (the library's reason follows).
void expectLines(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  // The sizes are asserted first so that the loop below never indexes past either vector, and the
  // printed lines show what actually arrived.
  ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& want = expected[i];
    // For example, "WARN json parse error!! msg: *" keeps only "WARN json parse error!! msg: ".
    // Any line starting with that text then matches, whatever parser message follows.
    if (!want.empty() && want.back() == '*') {
      EXPECT_EQ(lines[i].substr(0, want.size() - 1), want.substr(0, want.size() - 1)) << lines[i];
    } else {
      EXPECT_EQ(lines[i], want);
    }
  }
}

// One readRestAnswer case: the raw output, the two stepTexts switches, the expected verdict, and
// the exact log lines in order.
struct ReadCase {
  const char* name;
  const char* output;
  bool checkObject;
  bool unreadableFails;
  com::RestAnswer answer;
  std::vector<std::string> lines;
};

class RestAnswerRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RestAnswerRead, JudgesTheOutputWithTheStepsTexts) {
  const ReadCase& c = GetParam();
  qaro_test::RunLogCapture log;
  nlohmann::json document;
  // The parsed document is only an out-parameter here; the verdict and the log are what is
  // compared.
  EXPECT_EQ(com::readRestAnswer(c.output, stepTexts(c.checkObject, c.unreadableFails), document), c.answer);
  expectLines(log.lines(), c.lines);
}

// "null" reads as an empty object and passes even when an object is required. Cut text, text after
// the value, and empty output all give NotJson. Only the cases with unreadableFails set add the
// ret = 1 failure line, and that line echoes the output after "cmdResult = ".
INSTANTIATE_TEST_SUITE_P(
    Outputs, RestAnswerRead,
    ::testing::Values(
        ReadCase{"Object", R"({"a": 1})", true, true, com::RestAnswer::Read, {}},
        ReadCase{"NullIsAnEmptyObject", "null", true, true, com::RestAnswer::Read, {}},
        ReadCase{"ArrayWhenAnyValueWillDo", "[1]", false, true, com::RestAnswer::Read, {}},
        ReadCase{"ArrayNotObject", "[1]", true, false, com::RestAnswer::NotObject, {"WARN answer is not object!!"}},
        ReadCase{"ArrayNotObjectFails",
                 "[1]",
                 true,
                 true,
                 com::RestAnswer::NotObject,
                 {"WARN answer is not object!!",
                  "WARN pipeCommandProcess(kind) error!! ret = 1, IPAddr=192.0.2.71, cmdResult = [1]"}},
        ReadCase{"CutDocument", R"({"a":)", true, false, com::RestAnswer::NotJson, {"WARN json parse error!! msg: *"}},
        ReadCase{"TextAfterTheValue", "{} x", false, false, com::RestAnswer::NotJson,
                 {"WARN json parse error!! msg: *"}},
        ReadCase{"EmptyOutputFails",
                 "",
                 true,
                 true,
                 com::RestAnswer::NotJson,
                 {"WARN json parse error!! msg: *",
                  "WARN pipeCommandProcess(kind) error!! ret = 1, IPAddr=192.0.2.71, cmdResult = "}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// One exit status for the fake client, with the verdict and the log lines it should produce.
struct RunCase {
  const char* name;
  int exit;
  com::RestAnswer answer;
  std::vector<std::string> lines;  // after the client's TRACE line
};

class RestAnswerRun : public ::testing::TestWithParam<RunCase> {};

// The client runs under the address's semaphore; its output is logged for
// DEBUG first, then an exit status other than 0 gives the failure lines.
TEST_P(RestAnswerRun, LogsTheRunInTheStepsOrder) {
  const RunCase& c = GetParam();
  FakeRestInstall fake;
  // Whatever the exit status, the fake prints the same output, so only the status changes between
  // cases.
  fake.on({"kind"}, R"({"errorCode": 7})", c.exit);
  com::RestReply reply;
  EXPECT_EQ(com::askRestHolding("192.0.2.71", com::restCommand("kind", {"GUID-1"}), stepTexts(true, true), reply),
            c.answer);
  EXPECT_EQ(reply.status, c.exit);
  EXPECT_EQ(reply.output, R"({"errorCode": 7})");
  // The client receives the command name, port, https flag and session, then the arguments that
  // restCommand was given.
  EXPECT_EQ(fake.calls(), (std::vector<std::vector<std::string>>{{"kind", "8443", "1", FakeRestInstall::kSession,
                                                                   "GUID-1"}}));

  std::vector<std::string> lines;
  // Each log line is cut after its " ]: " prefix, which leaves "LEVEL message" as in expectLines.
  for (const std::string& line : com::splitTextLines(fake.log())) lines.push_back(line.substr(line.find(" ]: ") + 4));
  // The session argument is shown as **** in the Execute line, and the real value is never written
  // to the log.
  const auto execute = std::find(lines.begin(), lines.end(),
                                 "TRACE Execute \"bin\\rest\\mgr_rest_collect.exe kind 8443 1 **** GUID-1\" command.");
  ASSERT_NE(execute, lines.end()) << ::testing::PrintToString(lines);
  // The slot was taken before the client ran.
  ASSERT_NE(execute, lines.begin());
  // The semaphore wait, with Return=0, is logged directly before the client runs.
  EXPECT_EQ(execute[-1],
            "DEBUG ComSemapho::openWait WaitForSingleObject object:Global\\QAR_WATCH_MG_Semapho-192.0.2.71 Return=0");
  expectLines(std::vector<std::string>(execute + 1, lines.end()), c.lines);
}

// Both non-zero statuses give ClientFailed and a failure line that carries the status. Only status
// 1 also writes exitOneWarning ("job failed").
INSTANTIATE_TEST_SUITE_P(
    ExitStatuses, RestAnswerRun,
    ::testing::Values(
        RunCase{"Answered", 0, com::RestAnswer::Read, {R"(DEBUG kind cmdResult: [{"errorCode": 7}])"}},
        RunCase{"ExitOne",
                1,
                com::RestAnswer::ClientFailed,
                {R"(DEBUG kind cmdResult: [{"errorCode": 7}])", "WARN job failed",
                 R"(WARN pipeCommandProcess(kind) error!! ret = 1, IPAddr=192.0.2.71, cmdResult = {"errorCode": 7})"}},
        RunCase{"ExitTwo",
                2,
                com::RestAnswer::ClientFailed,
                {R"(DEBUG kind cmdResult: [{"errorCode": 7}])",
                 R"(WARN pipeCommandProcess(kind) error!! ret = 2, IPAddr=192.0.2.71, cmdResult = {"errorCode": 7})"}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
