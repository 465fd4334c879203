// The check batch runs for real: the installation's batch file is the
// stand-in of tests/fakes/batch (a shell script natively, cmd under Wine).
#include "watch_ps/ps_check_batch.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plat/environment.h"
#include "support/batch_records.h"
#include "watch_ps/ps_args.h"
#include "watch_ps/ps_test_install.h"

namespace {

namespace fs = std::filesystem;
using qaro_test::PsTestInstall;

constexpr const char* kStamp = "202405101200";
constexpr const char* kCheckExitKnob = "QARO_FAKE_CHECK_EXIT";

com::ComponentInfo host(const std::string& ip, const std::string& guid, int group, int authenticated) {
  com::ComponentInfo component;
  component.ipAddr = ip;
  component.guid = guid;
  component.group = group;
  component.isAuthenticated = authenticated;
  return component;
}

class PsCheckBatch : public ::testing::Test {
 protected:
  PsCheckBatch() {
    fs::copy_file(fs::path(QARO_TEST_SOURCE_DIR) / "tests" / "fakes" / "batch" / watch_ps::kCheckBatch,
                  watch_ps::kCheckBatch);
    plat::unsetEnvironment(kCheckExitKnob);
  }
  ~PsCheckBatch() override { plat::unsetEnvironment(kCheckExitKnob); }

  PsTestInstall install;
  const std::vector<com::ComponentInfo> hosts = {
      host("192.0.2.1", "guid-1", com::kGroupOs, 1), host("192.0.2.2", "guid-2", com::kGroupOs, 0),
      host("192.0.2.3", "guid-3", com::kGroupBmc, 1), host("192.0.2.4", "guid-4", com::kGroupOs, 1)};
};

TEST_F(PsCheckBatch, AWeeklyRunChecksEachCollectedHostWithAnEmptyIdentity) {
  EXPECT_EQ(watch_ps::checkPsLogFiles(hosts, kStamp, watch_ps::kRunModeWeekly), 0);
  EXPECT_EQ(qaro_test::batchCalls(), (std::vector<std::string>{
                              "watch_check_log.BAT 192.0.2.1 ESXi_PCLI 202405101200 guid-1 Unknown",
                              "watch_check_log.BAT 192.0.2.4 ESXi_PCLI 202405101200 guid-4 Unknown",
                          }));
  EXPECT_EQ(install.linesStartingWith("TRACE"),
            (std::vector<std::string>{
                "TRACE checkPsLogFiles start.",
                "TRACE Log check process completed.(cmd.exe /C watch_check_log.BAT 192.0.2.1 ESXi_PCLI 202405101200 "
                "guid-1 Unknown )",
                "TRACE Log check process completed.(cmd.exe /C watch_check_log.BAT 192.0.2.4 ESXi_PCLI 202405101200 "
                "guid-4 Unknown )",
            }));
}

TEST_F(PsCheckBatch, TheBatchSeesFiveWords) {
  const plat::Command command = watch_ps::weeklyCheckCommand(hosts[0], kStamp);
  EXPECT_EQ(command.program, "watch_check_log.BAT");
  EXPECT_EQ(command.args, (std::vector<std::string>{"192.0.2.1", "ESXi_PCLI", kStamp, "guid-1", "Unknown"}));
  EXPECT_EQ(watch_ps::weeklyCheckShown(command),
            "cmd.exe /C watch_check_log.BAT 192.0.2.1 ESXi_PCLI 202405101200 guid-1 Unknown ");
}

TEST_F(PsCheckBatch, AFailedBatchIsLoggedAndTheOthersStillRun) {
  plat::setEnvironment(kCheckExitKnob, "3");
  EXPECT_EQ(watch_ps::checkPsLogFiles(hosts, kStamp, watch_ps::kRunModeWeekly), 3);
  EXPECT_EQ(qaro_test::batchCalls().size(), 2u);
  EXPECT_TRUE(install.logged("ERROR Log check process was failed.(cmd.exe /C watch_check_log.BAT 192.0.2.4 ESXi_PCLI "
                             "202405101200 guid-4 Unknown ) status=3"));
}

TEST_F(PsCheckBatch, ADailyRunWithoutGuestsRunsNoBatch) {
  EXPECT_EQ(watch_ps::checkPsLogFiles(hosts, kStamp, watch_ps::kRunModeDaily), 0);
  EXPECT_EQ(qaro_test::batchCalls(), std::vector<std::string>{});
  EXPECT_EQ(install.lines(),
            (std::vector<std::string>{"TRACE checkPsLogFiles start.",
                                      "TRACE No powered-on guests found for host 192.0.2.1. Skipping log check.",
                                      "TRACE No powered-on guests found for host 192.0.2.4. Skipping log check."}));
}

}  // namespace
