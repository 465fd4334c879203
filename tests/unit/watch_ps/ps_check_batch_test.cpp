// The check batch runs for real: the installation's batch file is the
// stand-in of tests/fakes/batch (a shell script natively, cmd under Wine).
#include "watch_ps/ps_check_batch.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plat/environment.h"
#include "support/batch_records.h"
#include "watch_ps/prog_identity.h"
#include "watch_ps/ps_args.h"
#include "watch_ps/ps_test_install.h"
#include "watch_ps/vm_list.h"

namespace {

namespace fs = std::filesystem;
using qaro_test::PsTestInstall;

// Passed through unchanged as the batch's third word.
constexpr const char* kBatchStamp = "202405101200";
// The copied batch takes its exit status from this variable. It is cleared before and after each
// test so a failing case cannot affect the next one.
constexpr const char* kCheckExitKnob = "QARO_FAKE_CHECK_EXIT";
// Stored in watch_ps::gModGuid, so daily runs pass it as the sixth word.
constexpr const char* kProgramGuid = "6b1e1c9e-2f4a-4c3b-9d8e-7a6b5c4d3e2f";
// Weekly runs take no guest credentials, so an empty object is enough.
const nlohmann::json kNoCredentials = nlohmann::json::object();

// Builds a powered-on Windows guest. enable 0 keeps the guest out of the daily check.
watch_ps::VmInfo guest(const std::string& guid, const std::vector<std::string>& addresses, int enable) {
  watch_ps::VmInfo vm;
  vm.guestIPAddress = addresses;
  vm.guestGuid = guid;
  vm.powerState = "PoweredOn";
  vm.guestFamily = "windowsGuest";
  vm.enable = enable;
  return vm;
}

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
    // The batch is copied under the name kCheckBatch into the working directory, where the runs
    // expect to find it.
    fs::copy_file(fs::path(QARO_TEST_SOURCE_DIR) / "tests" / "fakes" / "batch" / watch_ps::kCheckBatch,
                  watch_ps::kCheckBatch);
    plat::unsetEnvironment(kCheckExitKnob);
    watch_ps::gModGuid = kProgramGuid;
  }
  ~PsCheckBatch() override {
    plat::unsetEnvironment(kCheckExitKnob);
    watch_ps::gModGuid.clear();
  }

  // The run log without the VM-list lookup's own lines, the semaphore's and the runner's.
  std::vector<std::string> batchLines() const {
    std::vector<std::string> found;
    for (const std::string& line : install.lines()) {
      // Lines from the other parts are recognised by the "func: " marker, the semaphore name, the
      // diagnostic tag and the CreateProcess debug prefix.
      if (line.find("func: ") == std::string::npos && line.find("ComSemapho") == std::string::npos &&
          line.find("[診断]") == std::string::npos && line.rfind("DEBUG CreateProcess ", 0) != 0) {
        found.push_back(line);
      }
    }
    return found;
  }

  // Host 1 with three collectable guests (one without a credential) and
  // host 4 with one; host 2 (not collected) has a guest too.
  void fillTable() {
    // g-off is disabled, and g-none's only address has no credential. g-b is passed with its
    // second address, the one that has a credential, so host 1 yields g-a, g-b and g-c.
    ASSERT_EQ(watch_ps::setVmListData(hosts[0],
                                      {guest("g-a", {"198.51.100.11"}, 1), guest("g-off", {"198.51.100.12"}, 0),
                                       guest("g-b", {"198.51.100.99", "fe80::13"}, 1),
                                       guest("g-c", {"198.51.100.14"}, 1), guest("g-none", {"198.51.100.98"}, 1)},
                                      table),
              0);
    ASSERT_EQ(watch_ps::setVmListData(hosts[1], {guest("g-x", {"198.51.100.11"}, 1)}, table), 0);
    ASSERT_EQ(watch_ps::setVmListData(hosts[3], {guest("g-d", {"198.51.100.15"}, 1)}, table), 0);
  }

  PsTestInstall install;
  // Only hosts in group kGroupOs with isAuthenticated 1 are checked. So hosts 1 and 4 run, while
  // the unauthenticated host and the kGroupBmc host are skipped.
  const std::vector<com::ComponentInfo> hosts = {
      host("192.0.2.1", "guid-1", com::kGroupOs, 1), host("192.0.2.2", "guid-2", com::kGroupOs, 0),
      host("192.0.2.3", "guid-3", com::kGroupBmc, 1), host("192.0.2.4", "guid-4", com::kGroupOs, 1)};
  // Credentials are matched to guests by address, and the user and password values are not part of
  // any batch word.
  const nlohmann::json credentials = {
      {"auth_list",
       {{{"ipadrs", "198.51.100.11"}, {"passwd", "00"}, {"user", "adm"}},
        {{"ipadrs", "fe80::13"}, {"passwd", "00"}, {"user", "adm"}},
        {{"ipadrs", "198.51.100.14"}, {"passwd", "00"}, {"user", "adm"}},
        {{"ipadrs", "198.51.100.15"}, {"passwd", "00"}, {"user", "adm"}}}}};
  watch_ps::EsxiVmListTable table;
};

TEST_F(PsCheckBatch, AWeeklyRunChecksEachCollectedHostWithAnEmptyIdentity) {
  // A weekly run calls the batch once per checked host with five words: the host address, the
  // weekly mode word, the stamp, the host GUID and "Unknown".
  EXPECT_EQ(watch_ps::checkPsLogFiles(hosts, kBatchStamp, watch_ps::kRunModeWeekly, kNoCredentials), 0);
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
  const plat::Command command = watch_ps::weeklyCheckCommand(hosts[0], kBatchStamp);
  EXPECT_EQ(command.program, "watch_check_log.BAT");
  EXPECT_EQ(command.args, (std::vector<std::string>{"192.0.2.1", "ESXi_PCLI", kBatchStamp, "guid-1", "Unknown"}));
  // The shown form puts "cmd.exe /C" in front and ends with a space after the last word, which is
  // how it appears in the log lines.
  EXPECT_EQ(watch_ps::weeklyCheckShown(command),
            "cmd.exe /C watch_check_log.BAT 192.0.2.1 ESXi_PCLI 202405101200 guid-1 Unknown ");
}

TEST_F(PsCheckBatch, AFailedBatchIsLoggedAndTheOthersStillRun) {
  plat::setEnvironment(kCheckExitKnob, "3");
  // Every batch exits 3, and the run returns 3, yet both hosts are still checked and each failure
  // is logged with its status.
  EXPECT_EQ(watch_ps::checkPsLogFiles(hosts, kBatchStamp, watch_ps::kRunModeWeekly, kNoCredentials), 3);
  EXPECT_EQ(qaro_test::batchCalls().size(), 2u);
  EXPECT_TRUE(install.logged("ERROR Log check process was failed.(cmd.exe /C watch_check_log.BAT 192.0.2.4 ESXi_PCLI "
                             "202405101200 guid-4 Unknown ) status=3"));
}

TEST_F(PsCheckBatch, ADailyRunWithoutGuestsRunsNoBatch) {
  // With no table entries, each checked host is skipped with a trace line and no batch runs.
  EXPECT_EQ(watch_ps::checkPsLogFiles(hosts, kBatchStamp, watch_ps::kRunModeDaily, credentials, table), 0);
  EXPECT_EQ(qaro_test::batchCalls(), std::vector<std::string>{});
  EXPECT_EQ(batchLines(),
            (std::vector<std::string>{"TRACE checkPsLogFiles start.",
                                      "TRACE No powered-on guests found for host 192.0.2.1. Skipping log check.",
                                      "TRACE No powered-on guests found for host 192.0.2.4. Skipping log check."}));
}

TEST_F(PsCheckBatch, ADailyRunChecksEachAuthenticatedGuestWithEightWords) {
  fillTable();
  EXPECT_EQ(watch_ps::checkPsLogFiles(hosts, kBatchStamp, watch_ps::kRunModeDaily, credentials, table), 0);
  const std::string batch1 = "watch_check_log.BAT 192.0.2.1 ESXi_GUEST 202405101200 guid-1 Unknown " +
                             std::string(kProgramGuid) + " ";
  const std::string batch4 = "watch_check_log.BAT 192.0.2.4 ESXi_GUEST 202405101200 guid-4 Unknown " +
                             std::string(kProgramGuid) + " ";
  // A daily run adds the program GUID, the guest GUID and the guest's credentialed address, in
  // that order. Guest numbering restarts at 0 for each host, and each batch runs right after its
  // guest's line is logged.
  EXPECT_EQ(qaro_test::batchCalls(), (std::vector<std::string>{batch1 + "g-a 198.51.100.11", batch1 + "g-b fe80::13",
                                                               batch1 + "g-c 198.51.100.14",
                                                               batch4 + "g-d 198.51.100.15"}));
  EXPECT_EQ(batchLines(), (std::vector<std::string>{
                              "TRACE checkPsLogFiles start.",
                              "TRACE Host 192.0.2.1 has 3 authenticated guests:",
                              "DEBUG   Authenticated Guest[0] GUID: g-a IP: [198.51.100.11]",
                              "TRACE Log check process completed.(cmd.exe /C " + batch1 + "g-a 198.51.100.11)",
                              "DEBUG   Authenticated Guest[1] GUID: g-b IP: [fe80::13]",
                              "TRACE Log check process completed.(cmd.exe /C " + batch1 + "g-b fe80::13)",
                              "DEBUG   Authenticated Guest[2] GUID: g-c IP: [198.51.100.14]",
                              "TRACE Log check process completed.(cmd.exe /C " + batch1 + "g-c 198.51.100.14)",
                              "TRACE Host 192.0.2.4 has 1 authenticated guests:",
                              "DEBUG   Authenticated Guest[0] GUID: g-d IP: [198.51.100.15]",
                              "TRACE Log check process completed.(cmd.exe /C " + batch4 + "g-d 198.51.100.15)",
                          }));
}

TEST_F(PsCheckBatch, TheGuestBatchSeesEightWords) {
  // The guest GUID and address passed in become the seventh and eighth words after the program
  // GUID.
  const plat::Command command = watch_ps::dailyCheckCommand(hosts[0], kBatchStamp, {"g-a", "fe80::13"});
  EXPECT_EQ(command.program, "watch_check_log.BAT");
  EXPECT_EQ(command.args, (std::vector<std::string>{"192.0.2.1", "ESXi_GUEST", kBatchStamp, "guid-1", "Unknown",
                                                    kProgramGuid, "g-a", "fe80::13"}));
}

TEST_F(PsCheckBatch, AFailedGuestBatchIsLoggedAndTheNextGuestStillRuns) {
  fillTable();
  plat::setEnvironment(kCheckExitKnob, "3");
  // Although every batch fails, all four guest batches still run, and the call returns the status
  // 3.
  EXPECT_EQ(watch_ps::checkPsLogFiles(hosts, kBatchStamp, watch_ps::kRunModeDaily, credentials, table), 3);
  EXPECT_EQ(qaro_test::batchCalls().size(), 4u);
  EXPECT_TRUE(install.logged("ERROR Log check process was failed.(cmd.exe /C watch_check_log.BAT 192.0.2.4 ESXi_GUEST "
                             "202405101200 guid-4 Unknown " + std::string(kProgramGuid) + " g-d 198.51.100.15) status=3"));
}

}  // namespace
