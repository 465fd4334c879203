// The hand-over and check batches run for real: the installation's batch
// files are the stand-ins of tests/fakes/batch (shell scripts natively, cmd
// under Wine), and the power-state request goes to the scripted stand-in of
// the REST client.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/prune.h"
#include "common/rest_session.h"
#include "common/run_log_capture.h"
#include "plat/environment.h"
#include "support/batch_records.h"
#include "support/scratch_dir.h"
#include "watch/check_batch.h"
#include "watch/temp_handover.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using qaro_test::batchCalls;
using qaro_test::RunLogCapture;
using qaro_test::writeWholeFile;

constexpr const char* kStamp = "202405101200";
constexpr const char* kCheckExitKnob = "QARO_FAKE_CHECK_EXIT";

// Only the address, guid and group are set; the group picks the type word.
com::ComponentInfo target(const std::string& ip, const std::string& guid, int group) {
  com::ComponentInfo component;
  component.ipAddr = ip;
  component.guid = guid;
  component.group = group;
  return component;
}

// A scratch installation directory, made the working one, with both batch
// stand-ins and the REST client stand-in answering power-state requests.
class BatchRuns : public ::testing::Test {
 protected:
  BatchRuns() : cwd_(dir_.path()) {
    const fs::path batches = fs::path(QARO_TEST_SOURCE_DIR) / "tests" / "fakes" / "batch";
    for (const char* name : {watch::kCheckBatch, watch::kHandOverBatch}) fs::copy_file(batches / name, name);
    plat::unsetEnvironment(kCheckExitKnob);
    fs::path fake = fs::path(QARO_FAKES_DIR) / "fake_rest_client";
    if (fs::exists(fs::path(fake).replace_extension(".exe"))) fake.replace_extension(".exe");
    fs::create_directories("bin/rest");
    fs::copy_file(fake, fs::path("bin/rest/mgr_rest_collect").replace_extension(fake.extension()));
    // Port and scheme stay set after the test; only the session id is cleared again.
    com::gRestPort = "8443";
    com::gRestIsHttps = 1;
    com::gSessionId = "SESSION-42";
  }
  ~BatchRuns() override {
    plat::unsetEnvironment(kCheckExitKnob);
    com::gSessionId.clear();
  }

  // The REST client stand-in answers info-log-power per guid.
  static void powerAnswers(const nlohmann::json& byGuid) {
    // One rule per guid: info-log-power followed by any three words and then that guid, with that
    // guid's single answer.
    nlohmann::json rules = nlohmann::json::array();
    for (const auto& item : byGuid.items()) {
      rules.push_back({{"when", {"info-log-power", "*", "*", "*", item.key()}}, {"answers", {item.value()}}});
    }
    // A relative path, so the scenario lands in the scratch directory.
    writeWholeFile("fake_rest_scenario.json", nlohmann::json{{"rules", rules}}.dump());
  }

  // Creates the file with "{}" as content, along with its parent directories.
  static void file(const std::string& relative) {
    fs::create_directories(fs::path(relative).parent_path());
    writeWholeFile(relative, "{}");
  }

  qaro_test::ScratchDir dir_;
  qaro_test::ScopedWorkingDirectory cwd_;
};

TEST_F(BatchRuns, EveryManagedTargetIsCheckedWithItsTypeAndPowerState) {
  // G-ON answers On; G-DOWN exits with 1, which is logged as a warning and passed on as Unknown.
  powerAnswers({{"G-ON", {{"stdout", R"({"powerState": "On"})"}, {"exit", 0}}},
                {"G-DOWN", {{"stdout", ""}, {"exit", 1}}}});
  // Groups 0 and 4 have no type word, so those two targets get no batch call; the BMC and iLO
  // targets get Unknown.
  const std::vector<com::ComponentInfo> targets = {
      target("192.0.2.201", "G-ON", 1),  target("192.0.2.202", "G-DOWN", 1), target("192.0.2.203", "G-BMC", 2),
      target("192.0.2.204", "G-ILO", 3), target("192.0.2.205", "G-NONE", 0), target("192.0.2.206", "G-ODD", 4),
  };
  RunLogCapture log;
  // The result stays 0 though one power request failed.
  EXPECT_EQ(watch::checkLogFiles(targets, kStamp), 0);
  EXPECT_EQ(batchCalls(), (Lines{
                              "watch_check_log.BAT 192.0.2.201 ESXi 202405101200 G-ON On",
                              "watch_check_log.BAT 192.0.2.202 ESXi 202405101200 G-DOWN Unknown",
                              "watch_check_log.BAT 192.0.2.203 BMC 202405101200 G-BMC Unknown",
                              "watch_check_log.BAT 192.0.2.204 iLO 202405101200 G-ILO Unknown",
                          }));
  const Lines lines = log.lines();
  ASSERT_FALSE(lines.empty());
  // TRACE lines are captured, so the first line is the start of checkLogFiles.
  EXPECT_EQ(lines.front(), "TRACE checkLogFiles start.");
  EXPECT_TRUE(log.contains("WARN getHostPowerInfo failed!! ret = 1"));
  EXPECT_TRUE(log.contains("TRACE Log check process completed.(cmd.exe /C watch_check_log.BAT 192.0.2.201 ESXi "
                           "202405101200 G-ON On)"));
  EXPECT_TRUE(log.contains("TRACE Log check process completed.(cmd.exe /C watch_check_log.BAT 192.0.2.204 iLO "
                           "202405101200 G-ILO Unknown)"));
}

TEST_F(BatchRuns, AFailingCheckIsLoggedAndTheNextTargetIsCheckedAllTheSame) {
  // Every check batch call exits with 3 from here on.
  plat::setEnvironment(kCheckExitKnob, "3");
  // Only WARN and above are captured, so the TRACE lines of each target do not appear.
  RunLogCapture log(com::kLogWarn);
  EXPECT_EQ(watch::checkLogFiles({target("192.0.2.203", "G-BMC", 2), target("192.0.2.204", "G-ILO", 3)}, kStamp), 0);
  // The second target is checked though the first one failed.
  EXPECT_EQ(batchCalls().size(), 2u);
  EXPECT_EQ(log.lines(), (Lines{
                             "ERROR Log check process was failed.(cmd.exe /C watch_check_log.BAT 192.0.2.203 BMC "
                             "202405101200 G-BMC Unknown) status=3",
                             "ERROR Log check process was failed.(cmd.exe /C watch_check_log.BAT 192.0.2.204 iLO "
                             "202405101200 G-ILO Unknown) status=3",
                         }));
}

TEST_F(BatchRuns, EachTempSubdirectoryIsHandedOverAndOnlyTheLastStatusCounts) {
  for (const char* guid : {"G-A", "G-B", "G-C"}) file(std::string("temp/") + guid + "/res-cpu_202405101200_1_esxi.log");
  std::vector<std::string> order;
  // The listing order decides which subdirectory is blocked, so it is read back rather than
  // assumed.
  ASSERT_EQ(com::getAllsubDir("temp\\*", order), 0);
  ASSERT_EQ(order.size(), 3u);
  // The first one listed cannot be moved: its place in curr is taken by a file.
  file("curr/" + order[0]);
  RunLogCapture log(com::kLogWarn);
  // 0 though the first hand-over failed with status 1, since only the last status counts.
  EXPECT_EQ(watch::moveTempToCurr(kStamp), 0);
  Lines expectedCalls;
  for (const std::string& guid : order) expectedCalls.push_back("watch_move_temptocurr.BAT " + guid + " " + kStamp);
  // Each subdirectory gets one call in listing order, the blocked one included.
  EXPECT_EQ(batchCalls(), expectedCalls);
  EXPECT_TRUE(fs::exists("curr/" + order[1] + "/res-cpu_202405101200_1_esxi.log"));
  EXPECT_TRUE(fs::exists("curr/" + order[2] + "/res-cpu_202405101200_1_esxi.log"));
  EXPECT_EQ(log.lines(), (Lines{"ERROR Move temp folder log file to curr folder was failed.(cmd.exe /C "
                                "watch_move_temptocurr.BAT " +
                                order[0] + " 202405101200) status=1"}));
}

TEST_F(BatchRuns, WithoutSubdirectoriesTheHandOverReturnsTheListingStatus) {
  const struct {
    bool makeTemp;
    int status;
    const char* error;  // "" when the listing logs nothing
  } cases[] = {
      {true, 0, ""},
      {false, 3, "ERROR getAllsubDir() temp\\* FindFirstFile abnormal ended. Error code=3"},
  };
  for (const auto& c : cases) {
    // Each case starts with no temp: the first makes temp with only a loose file, so the listing
    // finds no subdirectory and returns 0; the second lists a missing temp and returns 3 with its
    // error.
    fs::remove_all("temp");
    if (c.makeTemp) file("temp/loose_20240510.log");
    RunLogCapture log(com::kLogWarn);
    EXPECT_EQ(watch::moveTempToCurr(kStamp), c.status) << c.makeTemp;
    // Neither case runs the hand-over batch.
    EXPECT_EQ(batchCalls(), Lines{});
    EXPECT_EQ(log.lines(), std::string(c.error).empty() ? Lines{} : Lines{c.error});
  }
}

}  // namespace
