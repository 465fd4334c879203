/*
 * Drives the collect worker startCollectCmds against a scripted REST client and a clock whose
 * sleep only advances gNowMs. Hours of rounds therefore run instantly, and their total length can
 * be checked. Each test gives the param one target component and a collect mode, and answers
 * requests by their kind. It then counts the calls made, the log lines written and the check batch
 * calls. SetUp and TearDown both reset the config table and the clock hook, so one test's settings
 * never reach the next.
 */
#include "watch/collect_worker.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "common/config_table.h"
#include "support/batch_records.h"
#include "support/fake_rest_install.h"
#include "plat/environment.h"
#include "watch/check_batch.h"

namespace {

using nlohmann::json;
using qaro_test::countOf;
using qaro_test::FakeRestInstall;

constexpr const char* kAddress = "192.0.2.201";
constexpr const char* kWorkerStamp = "202405101200";

// This is the clock's only state. fakeSleep adds to it, so after a run it holds the total time the
// worker slept.
uint64_t gNowMs = 0;
uint64_t fakeNow() { return gNowMs; }
void fakeSleep(uint64_t ms) { gNowMs += ms; }
const com::Clock::Fake kFakeClock{fakeNow, fakeSleep};

// The settings answer of an ESXi component; kAddress is its BMC when managed
// is set, else it is managed through other addresses only.
std::string settingsAnswer(bool managed) {
  // With managed set, kAddress sits in the BMC slot with bmcManagementValid 3 and every other
  // valid flag 0. Without it, kAddress appears nowhere in the answer.
  return json{{"systemManagementType", "ESXi"},
              {"bmcManagementValid", managed ? 3 : 0},
              {"bmcIpAddress", managed ? kAddress : "198.51.100.201"},
              {"iloManagementValid", 0},      {"iloIpAddress", "198.51.100.202"},
              {"otherBmcManagementValid", 0}, {"otherBmcIpAddress", "198.51.100.203"},
              {"wsManagementValid", 0},       {"esxiManagementValid", 0},
              {"ipAddress", "198.51.100.204"},
              {"raidManagementValid", 0}}
      .dump();
}

class CollectWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting first undoes any config_system value that a parameterised test wrote into the
    // shared table.
    com::resetConfigTable();
    gNowMs = 0;
    // Installed before the worker runs; TearDown passes nullptr so later tests get the real clock
    // back.
    com::Clock::setFakeForTest(&kFakeClock);
    param.startTime = kWorkerStamp;
    com::ComponentInfo target;
    target.ipAddr = kAddress;
    target.guid = "GUID-1";
    param.components = {target};
  }
  void TearDown() override {
    com::Clock::setFakeForTest(nullptr);
    com::resetConfigTable();
  }

  // Every job completes at its first poll and every result is written.
  void jobsCompleteAtOnce() {
    fake.on({"settings"}, settingsAnswer(true));
    fake.on({"status"}, R"({"jobStatus": "Completed"})");
    // The model-name and result requests answer with an empty body, while the settings and status
    // answers above stay as set.
    for (const char* quiet : {"info-model-name", "log-sel_result", "hw-temp-bmc_result", "hw-volt-bmc_result",
                              "hw-fan-bmc_result", "hw-current-bmc_result"}) {
      fake.on({quiet}, "");
    }
    // Any other request kind, such as an item request, answers with a job url.
    fake.on({"*"}, R"({"url": "/plaxor/api/job/JOB-{1}-00000001"})");
  }
  int callsOf(const std::string& kind) const {
    int count = 0;
    // A call counts only when its first word equals kind exactly, so "log-sel" and
    // "log-sel_result" are counted apart.
    for (const auto& call : fake.calls()) count += !call.empty() && call[0] == kind;
    return count;
  }
  // The worker runs on the test thread here, so its log tag carries this thread's id.
  static std::string tag() { return "startCollectCmds ThreadId = " + std::to_string(plat::currentThreadId()); }

  FakeRestInstall fake;
  com::CollectThreadParam param;
};

TEST_F(CollectWorker, AWorkerWithoutAManagedTargetEndsBeforeAnyRound) {
  fake.on({"settings"}, settingsAnswer(false));
  param.collectMode = 1;
  watch::startCollectCmds(&param);
  const std::string log = fake.log();
  EXPECT_EQ(countOf(log, "INFO " + tag() + " Thread Start."), 1) << log;
  EXPECT_EQ(countOf(log, "WARN No valid IPaddress in this thread."), 1) << log;
  EXPECT_EQ(countOf(log, "Thread End."), 0) << log;
  // Only the settings request was made and no time passed, so the worker returned before its first
  // round.
  EXPECT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(gNowMs, 0u);
  EXPECT_EQ(qaro_test::batchCalls(), std::vector<std::string>{});
}

// The weekly round ends at once when its jobs are done (no idling towards
// the window) and runs no check batch; config_system decides whether the
// model name is fetched first.
class WeeklyWorker : public CollectWorker, public ::testing::WithParamInterface<int> {};

TEST_P(WeeklyWorker, EndsAsSoonAsItsJobsAreDone) {
  const int configSystem = GetParam();
  // The config_system row is found by key and set to the parameter. With 1 the worker requests the
  // model name once; with 0 it never does.
  for (com::ConfigItem& row : com::gConfigTable) {
    if (row.key != nullptr && std::strcmp(row.key, "config_system") == 0) row.value = configSystem;
  }
  jobsCompleteAtOnce();
  param.collectMode = 3;
  watch::startCollectCmds(&param);
  EXPECT_EQ(callsOf("info-model-name"), configSystem == 1 ? 1 : 0);
  EXPECT_EQ(callsOf("log-sel"), 1);
  EXPECT_EQ(callsOf("status"), 1);
  EXPECT_EQ(callsOf("log-sel_result"), 1);
  const std::string log = fake.log();
  EXPECT_EQ(countOf(log, "INFO " + tag() +
                             " Weekly Collect No processes running. cnt = 1 collect_num = 1 collect_wait = 36000"),
            1)
      << log;
  EXPECT_EQ(countOf(log, "INFO " + tag() + " Thread End."), 1) << log;
  EXPECT_EQ(countOf(log, "checkLogFiles start."), 0) << log;
  // Less than one 600-second hourly window passed, so the round did not idle towards its
  // 36000-second window.
  EXPECT_LT(gNowMs, 600u * 1000u) << "the round idled towards its window";
  EXPECT_EQ(qaro_test::batchCalls(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(ConfigSystem, WeeklyWorker, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 1 ? "On" : "Off");
                         });

// Six hourly rounds: each requests the items again, polls until its jobs are
// done and then idles to the end of its 600-second window; the check batch
// follows the last round, well inside the control thread's deadline.
TEST_F(CollectWorker, AnHourlyWorkerRunsSixTimedRoundsAndThenTheCheckBatch) {
  // Copies the test batch file from the source tree into the working directory under the name the
  // worker runs.
  std::filesystem::copy_file(std::filesystem::path(QARO_TEST_SOURCE_DIR) / "tests" / "fakes" / "batch" /
                                 watch::kCheckBatch,
                             watch::kCheckBatch);
  // Removes this variable so no value from the environment reaches the batch run.
  plat::unsetEnvironment("QARO_FAKE_CHECK_EXIT");
  jobsCompleteAtOnce();
  param.collectMode = 1;
  watch::startCollectCmds(&param);
  // Each of the six rounds requests its items again, so both the item and the result request are
  // counted 6 times.
  EXPECT_EQ(callsOf("hw-temp-bmc"), 6);
  EXPECT_EQ(callsOf("hw-current-bmc_result"), 6);
  const std::string log = fake.log();
  for (int round = 1; round <= 6; ++round) {
    EXPECT_EQ(countOf(log, "INFO " + tag() + " Hourly Collect No processes running. cnt = " +
                               std::to_string(round) + " collect_num = 6 collect_wait = 600\n"),
              1)
        << round << "\n" << log;
  }
  // Six 600-second windows make 3600 s, and the polls add a little more. The total must stay under
  // the 3610 s control deadline.
  EXPECT_GT(gNowMs, 6u * 600u * 1000u);
  EXPECT_LT(gNowMs, 3610u * 1000u);
  // One batch call follows the last round, with the address, the group word, the start stamp, the
  // guid and the model name.
  EXPECT_EQ(qaro_test::batchCalls(),
            std::vector<std::string>{"watch_check_log.BAT 192.0.2.201 BMC 202405101200 GUID-1 Unknown"});
  EXPECT_EQ(countOf(log, "INFO " + tag() + " Thread End."), 1) << log;
}

}  // namespace
