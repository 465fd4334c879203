/*
 * Drives the collection job steps for one component against a fake REST installation: requesting
 * jobs, polling their status, fetching their results, and the single-command runner execRestCmd. A
 * fake clock notes each sleep together with the number of client calls made so far, so pacing is
 * checked without real waiting. Each test fills component.requests either through
 * requestCollectCmds or by hand. It then checks the status each entry moves to, the argument lists
 * the fake received, and the lines in the fake's log. The carried-job test runs the steps in the
 * order request, status, response over two rounds.
 */
#include "common/collect_jobs.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/config_table.h"
#include "support/fake_rest_install.h"
#include "common/rest_session.h"

namespace {

using qaro_test::countOf;
using qaro_test::FakeAnswer;
using qaro_test::FakeRestInstall;
using Args = std::vector<std::string>;

// A clock whose sleeps pass at once; each sleep notes how many client calls
// had been made before it, so a test sees where the pauses fell.
struct SleepNote {
  // Length of the requested pause in milliseconds.
  uint64_t ms;
  // Number of client calls the fake had recorded when the sleep began; 1 means the pause came
  // right after the first request.
  size_t callsBefore;
};
// Points at the running fixture's fake so notingSleep can count its calls; SetUp sets it and
// TearDown clears it.
const FakeRestInstall* gInstall = nullptr;
std::vector<SleepNote> gSleeps;
// Fake time moves only through sleeps, so each sleep advances it by exactly its own length.
uint64_t gNowMs = 0;
uint64_t notingNow() { return gNowMs; }
void notingSleep(uint64_t ms) {
  gSleeps.push_back({ms, gInstall->calls().size()});
  gNowMs += ms;
}
// Installed in SetUp and removed in TearDown, so the code under test sees this clock only while a
// test runs.
const com::Clock::Fake kFakeClock{notingNow, notingSleep};

class CollectJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    // gConfigTable is global, so rows switched off or wiped by an earlier test are restored before
    // each test.
    com::resetConfigTable();
    gInstall = &fake;
    gSleeps.clear();
    com::Clock::setFakeForTest(&kFakeClock);
    // Both values reappear in the expected argument lists and log lines; GUID-1 is the fifth
    // client argument.
    component.ipAddr = "192.0.2.201";
    component.guid = "GUID-1";
  }
  void TearDown() override {
    com::Clock::setFakeForTest(nullptr);
    gInstall = nullptr;
  }

  // Every collection kind answers with a job named after it.
  void acceptEveryRequest() { fake.on({"*"}, R"({"url": "/plaxor/api/job/JOB-{1}-00000001"})"); }

  // Request names in the order component.requests holds them, compared against the expected order
  // of kinds.
  std::vector<std::string> requestedKinds() const {
    std::vector<std::string> kinds;
    for (const com::CollectRequest& request : component.requests) kinds.push_back(request.request_name);
    return kinds;
  }

  // Records each client call as an argument list and gathers the run log; each test sets its
  // answers with on().
  FakeRestInstall fake;
  com::ComponentInfo component;
};

// Group 2 with class 1 selects the four hourly BMC kinds. Three 5000 ms pauses fall between
// neighbouring requests and none after the last, and the i-th pause follows i+1 calls.
TEST_F(CollectJobs, HourlyBmcRequestsArePacedFiveSecondsApart) {
  acceptEveryRequest();
  component.group = 2;

  // The third argument is the round, and every recorded request must carry it (4 here).
  com::requestCollectCmds(component, 1, 4);

  EXPECT_EQ(requestedKinds(), (Args{"hw-temp-bmc", "hw-volt-bmc", "hw-fan-bmc", "hw-current-bmc"}));
  ASSERT_EQ(gSleeps.size(), 3u);
  for (size_t i = 0; i < gSleeps.size(); ++i) {
    EXPECT_EQ(gSleeps[i].ms, 5000u);
    EXPECT_EQ(gSleeps[i].callsBefore, i + 1);
  }
  for (const com::CollectRequest& request : component.requests) {
    // The answer's {1} expands to the request kind, so the job id is the URL's last segment, e.g.
    // JOB-hw-temp-bmc-00000001.
    EXPECT_EQ(request.job_id, "JOB-" + request.request_name + "-00000001");
    EXPECT_EQ(request.jobStatus, com::kJobRequested);
    EXPECT_EQ(request.round, 4);
  }
  // Client arguments are the kind, port 8443, 1, the session and the component GUID.
  EXPECT_EQ(fake.calls()[0], (Args{"hw-temp-bmc", "8443", "1", FakeRestInstall::kSession, "GUID-1"}));
  const std::string log = fake.log();
  EXPECT_NE(log.find("INFO 4 hourly collect log request(s) was executed."), std::string::npos);
  // The logged command line shows **** where the session id is passed.
  EXPECT_NE(log.find("Execute \"bin\\rest\\mgr_rest_collect.exe hw-temp-bmc 8443 1 **** GUID-1\" command."),
            std::string::npos)
      << log;
}

// One row of the request-set table: component group, collection class and raidValid go in; the
// expected kinds and whether the RAID skip message appears come out.
struct RequestSet {
  const char* name;
  int group;
  int collectClass;
  int raidValid;
  std::vector<std::string> kinds;
  // True when exactly one "RAID management is disabled" INFO line is expected, false when none is.
  bool raidSkipped;
};

class CollectJobsRequestSet : public CollectJobs, public ::testing::WithParamInterface<RequestSet> {};

// Besides the kinds, checks that each kind caused exactly one client call.
TEST_P(CollectJobsRequestSet, RequestsTheItemsOfTheGroupAndClass) {
  const RequestSet& c = GetParam();
  acceptEveryRequest();
  component.group = c.group;
  component.raidValid = c.raidValid;

  com::requestCollectCmds(component, c.collectClass, 1);

  EXPECT_EQ(requestedKinds(), c.kinds);
  EXPECT_EQ(fake.calls().size(), c.kinds.size());
  EXPECT_EQ(countOf(fake.log(), "INFO REST API command was skipped because RAID management is disabled."),
            c.raidSkipped ? 1 : 0);
}

// Class 1 is hourly and class 3 weekly; groups 1, 2 and 3 give the res-, -bmc and -ilo kinds.
// WeeklyOs requests nothing, even with raidValid 1. On BMC, raidValid 0 drops info-raid-bmc and
// logs the skip once. On iLO, raidValid 0 still requests both RAID kinds and logs no skip.
INSTANTIATE_TEST_SUITE_P(
    Defaults, CollectJobsRequestSet,
    ::testing::Values(
        RequestSet{"HourlyOs", 1, 1, 0, {"res-cpu", "res-mem", "res-disk", "res-net", "res-diskfree"}, false},
        RequestSet{"HourlyIlo", 3, 1, 0, {"hw-temp-ilo", "hw-fan-ilo", "hw-power-ilo"}, false},
        RequestSet{"WeeklyOs", 1, 3, 1, {}, false},
        RequestSet{"WeeklyBmcWithoutRaid", 2, 3, 0, {"log-sel"}, true},
        RequestSet{"WeeklyBmcWithRaid", 2, 3, 1, {"log-sel", "info-raid-bmc"}, false},
        RequestSet{"WeeklyIloWithoutRaid", 3, 3, 0, {"log-iml", "info-raid-ilo", "info-raid-ilo2"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Setting a row's value to 0 removes its kind from the requests, and the remaining kinds keep
// their order.
TEST_F(CollectJobs, SwitchedOffItemsAreNotRequested) {
  acceptEveryRequest();
  component.group = 1;
  // The resetConfigTable call in SetUp undoes this edit before the next test.
  for (com::ConfigItem& row : com::gConfigTable) {
    if (std::string(row.restKind) == "res-mem" || std::string(row.restKind) == "res-net") row.value = 0;
  }

  com::requestCollectCmds(component, 1, 1);

  EXPECT_EQ(requestedKinds(), (Args{"res-cpu", "res-disk", "res-diskfree"}));
}

// Rows reset to a default-constructed ConfigItem match no kind, so nothing is requested, yet the
// summary line is still written with 0.
TEST_F(CollectJobs, TableNotYetReadRequestsNothing) {
  acceptEveryRequest();
  component.group = 1;
  for (com::ConfigItem& row : com::gConfigTable) row = com::ConfigItem{};

  com::requestCollectCmds(component, 1, 1);

  EXPECT_TRUE(component.requests.empty());
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_NE(fake.log().find("INFO 0 hourly collect log request(s) was executed."), std::string::npos);
}

// An answer for the res-disk request (its output and exit status), with the WARN lines it must
// cause, each exactly once.
struct BadRequestAnswer {
  const char* name;
  const char* out;
  int exit;
  std::vector<std::string> warnings;
};

class CollectJobsBadRequest : public CollectJobs, public ::testing::WithParamInterface<BadRequestAnswer> {};

// A failed res-disk request must not stop the loop: the other four hourly OS kinds are still
// requested and recorded, and the summary counts 4.
TEST_P(CollectJobsBadRequest, RecordsNoJobAndGoesOn) {
  const BadRequestAnswer& c = GetParam();
  // res-disk gets the bad answer, while acceptEveryRequest covers every other kind.
  fake.on({"res-disk"}, c.out, c.exit);
  acceptEveryRequest();
  component.group = 1;

  com::requestCollectCmds(component, 1, 1);

  EXPECT_EQ(requestedKinds(), (Args{"res-cpu", "res-mem", "res-net", "res-diskfree"}));
  const std::string log = fake.log();
  for (const std::string& warning : c.warnings) EXPECT_EQ(countOf(log, "WARN " + warning), 1) << warning << "\n" << log;
  // No WARN lines beyond the listed ones may appear.
  EXPECT_EQ(countOf(log, "WARN "), static_cast<int>(c.warnings.size())) << log;
  EXPECT_NE(log.find("INFO 4 hourly collect log request(s) was executed."), std::string::npos);
}

// Builds the final WARN for a failed res-disk request; answers that exit 0 but cannot be used are
// reported with ret = 1, as the cases below show.
std::string requestFailure(int status, const std::string& out) {
  return "pipeCommandProcess(res-disk) error!! ret = " + std::to_string(status) + ", IPAddr=192.0.2.201, cmdResult = " + out;
}

// The job id comes from the url field. Non-JSON text, an array, a missing or non-text url, an
// empty url, a url no longer than the job path, and an id under eight characters (1234567) are
// each refused with their own WARN, followed by the command-failure WARN.
INSTANTIATE_TEST_SUITE_P(
    Answers, CollectJobsBadRequest,
    ::testing::Values(
        BadRequestAnswer{"ExitStatus2", R"({"errorCode": 3})", 2, {requestFailure(2, R"({"errorCode": 3})")}},
        BadRequestAnswer{"ExitStatus1", "", 1, {requestFailure(1, "")}},
        BadRequestAnswer{"NotJson", "url=/x", 0,
                         {"json parse error may occured!! IPAddr=192.0.2.201\n", requestFailure(1, "url=/x")}},
        BadRequestAnswer{"Array", "[]", 0, {"requestCollectCmds,json_main get error!! msg: ", requestFailure(1, "[]")}},
        BadRequestAnswer{"NoUrl", R"({"jobId": 1})", 0,
                         {"cannot get url!! IPAddr=192.0.2.201", requestFailure(1, R"({"jobId": 1})")}},
        BadRequestAnswer{"UrlNotText", R"({"url": 5})", 0,
                         {"url get error!! msg: ", requestFailure(1, R"({"url": 5})")}},
        BadRequestAnswer{"EmptyUrl", R"({"url": ""})", 0,
                         {"url is empty!! IPAddr=192.0.2.201", requestFailure(1, R"({"url": ""})")}},
        BadRequestAnswer{"UrlShorterThanJobPath", R"({"url": "/plaxor/api"})", 0,
                         {"url is too short for a job id!! IPAddr=192.0.2.201, url=/plaxor/api",
                          requestFailure(1, R"({"url": "/plaxor/api"})")}},
        BadRequestAnswer{"JobIdShorterThanEight", R"({"url": "/plaxor/api/job/1234567"})", 0,
                         {"url is too short for a job id!! IPAddr=192.0.2.201, url=/plaxor/api/job/1234567",
                          requestFailure(1, R"({"url": "/plaxor/api/job/1234567"})")}}),
    [](const auto& info) { return std::string(info.param.name); });

// Eight characters is the shortest accepted id: /plaxor/api/job/12345678 yields 12345678; group 3
// gives three iLO requests.
TEST_F(CollectJobs, JobIdOfEightCharactersIsKept) {
  fake.on({"*"}, R"({"url": "/plaxor/api/job/12345678"})");
  component.group = 3;

  com::requestCollectCmds(component, 1, 1);

  ASSERT_EQ(component.requests.size(), 3u);
  EXPECT_EQ(component.requests[0].job_id, "12345678");
}

// Builds a request by hand as {kind, job id, status, round}; the round defaults to 1.
com::CollectRequest job(const std::string& kind, const std::string& id, int status, int round = 1) {
  return com::CollectRequest{kind, id, status, round};
}

// Only kJobRequested entries are polled. "Completed" moves an entry to kJobCompleted, while
// "Failed" and the lower-case "completed" move it to kJobExecError. Waiting, Running, an empty or
// missing status, a number, non-JSON and an array all leave the entry requested. Exit 1 gives
// kJobExecError, but exit 2 leaves the entry requested. The return is 1 when any job was polled
// and 0 when none was pending.
TEST_F(CollectJobs, StatusMovesEachJobByTheAnswer) {
  const std::vector<std::pair<std::string, FakeAnswer>> answers{
      {"JOB-COMPLETED-1", {R"({"jobStatus": "Completed"})", 0, nullptr, 0}},
      {"JOB-WAITING-001", {R"({"jobStatus": "Waiting"})", 0, nullptr, 0}},
      {"JOB-RUNNING-001", {R"({"jobStatus": "Running"})", 0, nullptr, 0}},
      {"JOB-FAILED-0001", {R"({"jobStatus": "Failed"})", 0, nullptr, 0}},
      {"JOB-EMPTY-00001", {R"({"jobStatus": ""})", 0, nullptr, 0}},
      {"JOB-MISSING-001", {R"({"state": "Completed"})", 0, nullptr, 0}},
      {"JOB-NUMBER-0001", {R"({"jobStatus": 2})", 0, nullptr, 0}},
      {"JOB-NOTJSON-001", {"Completed", 0, nullptr, 0}},
      {"JOB-ARRAY-00001", {"[]", 0, nullptr, 0}},
      {"JOB-EXIT1-00001", {R"({"errorCode": 1})", 1, nullptr, 0}},
      {"JOB-EXIT2-00001", {R"({"errorCode": 2})", 2, nullptr, 0}},
      {"JOB-LOWER-00001", {R"({"jobStatus": "completed"})", 0, nullptr, 0}},
  };
  for (const auto& [id, answer] : answers) {
    // Each rule matches the status command for one job id; the middle three arguments are
    // wildcards.
    fake.on({"status", "*", "*", "*", id}, {answer});
    component.requests.push_back(job("res-cpu", id, com::kJobRequested));
  }
  // Entries already responded or completed must be skipped, so the calls match the twelve answers
  // one to one.
  component.requests.push_back(job("res-mem", "JOB-DONE-000001", com::kJobResponded));
  component.requests.push_back(job("res-mem", "JOB-FETCH-00001", com::kJobCompleted));

  EXPECT_EQ(com::statusCollectCmds(component), 1);

  const std::vector<int> expected{com::kJobCompleted, com::kJobRequested, com::kJobRequested, com::kJobExecError,
                                  com::kJobRequested, com::kJobRequested, com::kJobRequested, com::kJobRequested,
                                  com::kJobRequested, com::kJobExecError, com::kJobRequested, com::kJobExecError,
                                  com::kJobResponded, com::kJobCompleted};
  ASSERT_EQ(component.requests.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(component.requests[i].jobStatus, expected[i]) << i;

  const auto calls = fake.calls();
  // One status call per requested entry; the two later-stage entries add none.
  ASSERT_EQ(calls.size(), answers.size());
  EXPECT_EQ(calls[0], (Args{"status", "8443", "1", FakeRestInstall::kSession, "JOB-COMPLETED-1"}));

  const std::string log = fake.log();
  // An empty status logs "No jobStatus" and a missing key logs "cannot get jobStatus". A numeric
  // status, non-JSON and an array each log their reason and then a command failure with ret = 1.
  // Only EXIT1 logs the EXECERROR update.
  const std::vector<std::pair<std::string, int>> warnings{
      {"WARN jobStatus(Failed)is error!! IPAddr=192.0.2.201", 1},
      {"WARN jobStatus(completed)is error!! IPAddr=192.0.2.201", 1},
      {"WARN No jobStatus!! IPAddr=192.0.2.201", 1},
      {"WARN cannot get jobStatus!! IPAddr=192.0.2.201", 1},
      {"WARN json error!! msg: ", 1},
      {"WARN json parse error may occured!! IPAddr=192.0.2.201, msg:", 1},
      {"WARN statusCollectCmds,json_main get error!! msg: ", 1},
      {"WARN jobStatus Update to EXECERROR  IPAddr = 192.0.2.201 request_name = res-cpu job_id = JOB-EXIT1-00001", 1},
      {"WARN pipeCommandProcess(status) error!! ret = 1, IPAddr=192.0.2.201, cmdResult = {\"errorCode\": 1}", 1},
      {"WARN pipeCommandProcess(status) error!! ret = 2, IPAddr=192.0.2.201, cmdResult = {\"errorCode\": 2}", 1},
      {"WARN pipeCommandProcess(status) error!! ret = 1, IPAddr=192.0.2.201, cmdResult = {\"jobStatus\": 2}", 1},
      {"WARN pipeCommandProcess(status) error!! ret = 1, IPAddr=192.0.2.201, cmdResult = Completed", 1},
      {"WARN pipeCommandProcess(status) error!! ret = 1, IPAddr=192.0.2.201, cmdResult = []", 1},
  };
  int total = 0;
  for (const auto& [message, times] : warnings) {
    EXPECT_EQ(countOf(log, message), times) << message << "\n" << log;
    total += times;
  }
  // Every WARN in the log is accounted for by the table above.
  EXPECT_EQ(countOf(log, "WARN "), total) << log;
}

// Completed, responded and exec-error entries are all not pending, so the return is 0 and no
// client call is made.
TEST_F(CollectJobs, StatusWithNothingPendingRunsNoCommand) {
  component.requests = {job("res-cpu", "JOB-A-00000001", com::kJobCompleted),
                        job("res-mem", "JOB-B-00000001", com::kJobResponded),
                        job("res-net", "JOB-C-00000001", com::kJobExecError)};

  EXPECT_EQ(com::statusCollectCmds(component), 0);
  EXPECT_TRUE(fake.calls().empty());
}

// Only kJobCompleted entries are fetched, using the kind plus "_result", the last eight characters
// of the job id (ABCDEFGH from JOB-LONG-ID-ABCDEFGH), the stamp and the round. Both entries become
// kJobResponded even though res-mem exits 1, and the summary counts only the one that exited 0.
TEST_F(CollectJobs, ResultRunsForCompletedJobsAndMarksThemResponded) {
  // res-mem_result exits 1, while every other command exits 0 with no output.
  fake.on({"res-mem_result"}, "", 1);
  fake.on({"*"}, "", 0);
  component.requests = {job("res-cpu", "JOB-LONG-ID-ABCDEFGH", com::kJobCompleted, 2),
                        job("res-mem", "JOB-MEM-12345678", com::kJobCompleted, 2),
                        job("res-net", "JOB-NET-12345678", com::kJobRequested, 2),
                        job("res-disk", "JOB-DSK-12345678", com::kJobExecError, 2)};

  // The stamp is forwarded unchanged as the seventh client argument.
  com::responseCollectCmds(component, "202401020304");

  EXPECT_EQ(fake.calls(),
            (std::vector<Args>{{"res-cpu_result", "8443", "1", FakeRestInstall::kSession, "GUID-1", "ABCDEFGH",
                                "202401020304", "2"},
                               {"res-mem_result", "8443", "1", FakeRestInstall::kSession, "GUID-1", "12345678",
                                "202401020304", "2"}}));
  EXPECT_EQ(component.requests[0].jobStatus, com::kJobResponded);
  EXPECT_EQ(component.requests[1].jobStatus, com::kJobResponded);
  EXPECT_EQ(component.requests[2].jobStatus, com::kJobRequested);
  EXPECT_EQ(component.requests[3].jobStatus, com::kJobExecError);
  const std::string log = fake.log();
  // The failed result is logged at DEBUG with its exit status and the session masked.
  EXPECT_NE(log.find("DEBUG Execute bin\\rest\\mgr_rest_collect.exe res-mem_result 8443 1 **** GUID-1 12345678 "
                     "202401020304 2 ended status=1"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("INFO 1 hourly collect log get response(s) was executed."), std::string::npos) << log;
}

// Session, GUID, the third argument and the round all read "1". Only the session position is
// masked in all three log lines, and the other 1s stay visible.
TEST_F(CollectJobs, ResultLineMasksOnlyTheSessionPosition) {
  fake.on({"*"}, "", 3);
  com::gSessionId = "1";
  component.guid = "1";
  component.requests = {job("res-cpu", "JOB-11111111", com::kJobCompleted, 1)};

  com::responseCollectCmds(component, "202401020304");

  // The real call still receives the session id "1"; masking applies only to the log.
  EXPECT_EQ(fake.calls(), (std::vector<Args>{{"res-cpu_result", "8443", "1", "1", "1", "11111111", "202401020304", "1"}}));
  const std::string shown = "bin\\rest\\mgr_rest_collect.exe res-cpu_result 8443 1 **** 1 11111111 202401020304 1";
  const std::string log = fake.log();
  EXPECT_NE(log.find("TRACE Execute \"" + shown + "\" command."), std::string::npos) << log;
  EXPECT_NE(log.find("DEBUG Execute " + shown + " ended status=3"), std::string::npos) << log;
  EXPECT_NE(log.find("DEBUG CreateProcess " + shown + ". result=3."), std::string::npos) << log;
}

// The fake's session string must not appear anywhere in the log of a result step.
TEST_F(CollectJobs, ResultStepNeverLogsTheSessionId) {
  fake.on({"*"}, "", 0);
  component.requests = {job("res-cpu", "JOB-11111111", com::kJobCompleted, 1)};
  com::responseCollectCmds(component, "202401020304");
  const std::string log = fake.log();
  EXPECT_EQ(log.find(FakeRestInstall::kSession), std::string::npos) << log;
}

// A job still running at the end of round 1 is fetched in round 2, beside
// round 2's own job of the same kind: each result keeps its own round's file.
TEST_F(CollectJobs, CarriedJobKeepsItsRoundInTheResultFile) {
  // Successive res-cpu requests get different answers: the first call gets ROUND-ONE and the
  // second gets ROUND-TWO.
  fake.on({"res-cpu"}, {FakeAnswer{R"({"url": "/plaxor/api/job/ROUND-ONE-0001"})", 0, nullptr, 0},
                        FakeAnswer{R"({"url": "/plaxor/api/job/ROUND-TWO-0002"})", 0, nullptr, 0}});
  // ROUND-ONE is Running at the first poll and Completed at the second, so it carries into round
  // 2.
  fake.on({"status", "*", "*", "*", "ROUND-ONE-0001"},
          {FakeAnswer{R"({"jobStatus": "Running"})", 0, nullptr, 0},
           FakeAnswer{R"({"jobStatus": "Completed"})", 0, nullptr, 0}});
  fake.on({"status", "*", "*", "*", "ROUND-TWO-0002"}, R"({"jobStatus": "Completed"})");
  // Writes a file whose path uses {5}, the GUID, the kind and {7}_{8}, the stamp and the round,
  // and whose text is "job" plus {6}, the eight-character id (ONE-0001).
  fake.on({"res-cpu_result"}, {FakeAnswer{"", 0, {{"temp/{5}/{kind}_{7}_{8}_esxi.log", "job {6}"}}, 0}});
  fake.on({"*"}, R"({"url": "/plaxor/api/job/OTHER-{1}-000"})");
  component.group = 1;
  // Every res- row except res-cpu is switched off, so each round requests exactly one job.
  for (com::ConfigItem& row : com::gConfigTable) {
    if (std::string(row.restKind).rfind("res-", 0) == 0 && std::string(row.restKind) != "res-cpu") row.value = 0;
  }
  const std::string start = "202405061200";

  // Round 1 requests a job, the poll finds it still running (return 1), and nothing is fetched.
  // Round 2 requests a second job, polls both to Completed and fetches both. A final poll finds
  // nothing pending.
  com::requestCollectCmds(component, 1, 1);
  EXPECT_EQ(com::statusCollectCmds(component), 1);
  com::responseCollectCmds(component, start);
  com::requestCollectCmds(component, 1, 2);
  EXPECT_EQ(com::statusCollectCmds(component), 1);
  com::responseCollectCmds(component, start);
  EXPECT_EQ(com::statusCollectCmds(component), 0);

  // The carried request stays beside the new one rather than being replaced, so two entries
  // remain.
  ASSERT_EQ(component.requests.size(), 2u);
  EXPECT_EQ(component.requests[0].jobStatus, com::kJobResponded);
  EXPECT_EQ(component.requests[1].jobStatus, com::kJobResponded);
  // Both results are fetched in one step, yet each file name carries its own round: _1_ for
  // ONE-0001 and _2_ for TWO-0002.
  EXPECT_EQ(qaro_test::readWholeFile(fake.dir() + "/temp/GUID-1/res-cpu_" + start + "_1_esxi.log"), "job ONE-0001");
  EXPECT_EQ(qaro_test::readWholeFile(fake.dir() + "/temp/GUID-1/res-cpu_" + start + "_2_esxi.log"), "job TWO-0002");
}

// The extra word sits between the GUID and the stamp only when it is non-empty; an empty one is
// left out rather than passed as an empty argument. Both calls end with 1, and the exit 2 is
// logged with the session masked.
TEST_F(CollectJobs, ExecRestCmdPassesTheExtraWordOnlyWhenGiven) {
  fake.on({"info-model-name"}, "", 2);
  fake.on({"*"}, "", 0);

  com::execRestCmd("info-fru", "GUID-9", "202401010000", "fruid=3");
  com::execRestCmd("info-model-name", "GUID-9", "202401010000", "");

  EXPECT_EQ(fake.calls(),
            (std::vector<Args>{
                {"info-fru", "8443", "1", FakeRestInstall::kSession, "GUID-9", "fruid=3", "202401010000", "1"},
                {"info-model-name", "8443", "1", FakeRestInstall::kSession, "GUID-9", "202401010000", "1"}}));
  EXPECT_NE(fake.log().find("DEBUG Execute bin\\rest\\mgr_rest_collect.exe info-model-name 8443 1 **** GUID-9 "
                            "202401010000 1 ended status=2"),
            std::string::npos);
}

}  // namespace
