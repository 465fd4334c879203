/*
 * Checks collectLogPowerShell, the guest phase for one host. It first checks the WinRM state.
 * Then, for each VM the table holds for the host, it picks a guest address that has a credential
 * entry and runs the guest steps in order: trusted host, agreement, install path, gather, archive
 * name, archive size and copy. GuestWorld answers each PowerShell script by its template name and
 * records the calls, so tests compare the list of templates run. The fixture sets gModGuid, which
 * appears in the collected archive name, and clears it afterwards.
 */
#include "watch_ps/guest_phase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "watch_ps/guest_world.h"
#include "watch_ps/prog_identity.h"

namespace {

using nlohmann::json;
using qaro_test::GuestWorld;
using qaro_test::kGuestAddress;
using qaro_test::PsTestInstall;

constexpr const char* kOther = "192.0.2.11";

std::string tag(const std::string& rest) { return qaro_test::threadTag("collectLogPowerShell") + rest; }

// VM record. enable 0 also makes it powered off. Every guest is a Windows guest.
watch_ps::VmInfo vm(const std::string& guid, std::vector<std::string> addresses, int enable = 1) {
  watch_ps::VmInfo info;
  info.guestIPAddress = std::move(addresses);
  info.guestGuid = guid;
  info.powerState = enable ? "PoweredOn" : "PoweredOff";
  info.guestFamily = "windowsGuest";
  info.enable = enable;
  return info;
}

// Credential document with entries only for the host and for kGuestAddress, with passwords
// encrypted as the code expects.
json credentials(const std::string& password = qaro_test::kGuestPassword) {
  return {
      {"auth_list",
       {{{"ipadrs", "192.0.2.1"}, {"user", "root"}, {"passwd", PsTestInstall::encrypted("host")}},
        {{"ipadrs", kGuestAddress}, {"user", qaro_test::kGuestUser}, {"passwd", PsTestInstall::encrypted(password)}}}}};
}

class GuestPhase : public ::testing::Test {
 protected:
  GuestPhase() { watch_ps::gModGuid = "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"; }
  ~GuestPhase() override { watch_ps::gModGuid.clear(); }

  // setVmListData fills the table from the VM list, and collectLogPowerShell then reads the host's
  // VMs from that table.
  int run(const std::vector<watch_ps::VmInfo>& vms, const json& auth = credentials()) {
    watch_ps::EsxiVmListTable table;
    EXPECT_EQ(watch_ps::setVmListData(GuestWorld::host(), vms, table), 0);
    return watch_ps::collectLogPowerShell(GuestWorld::host(), "202612150100", auth, table);
  }
  // The INFO end line appears only when the phase got through the host's guests. The missing-host
  // and WinRM tests expect it absent.
  bool ended() { return world_.install().logged("INFO " + tag(" end. Host IPAddress = 192.0.2.1")); }

  GuestWorld world_;
};

// The VM lists kOther first. Having no entry, it is logged at DEBUG, and every script that takes
// an address gets kGuestAddress.
TEST_F(GuestPhase, CollectsAGuestThroughTheAddressThatHasCredentials) {
  json guest = GuestWorld::guest();
  guest["gather"] = {{"leaves", {GuestWorld::archive("QARO-WATCH-LOG_20261215.zip", "archive")}}};
  world_.world({{kGuestAddress, guest}});
  EXPECT_EQ(run({vm("guest-a", {kOther, kGuestAddress})}), 0);
  EXPECT_EQ(world_.templates(),
            (std::vector<std::string>{"winrmState", "trustedHost", "guestAgreement", "guestPath", "guestGather",
                                      "guestArchiveName", "guestArchiveSize", "guestCopy"}));
  for (const json& call : world_.powershell().calls()) {
    if (call["literals"].contains("address")) {
      EXPECT_EQ(call["literals"]["address"], kGuestAddress);
    }
  }
  EXPECT_TRUE(world_.install().logged(
      "DEBUG " + tag(" The credentials did not have a guest OS IP address. guestIPAddress = 192.0.2.11")));
  EXPECT_TRUE(world_.install().logged("INFO " +
                                      tag(" The credentials have a guest OS IP address. guestIPAddress = 192.0.2.10")));
  EXPECT_TRUE(world_.install().logged("INFO " + tag(" Guest OS uuid(PersistentId) = guest-a normal end.")));
  EXPECT_TRUE(ended());
  // The archive ends in curr/<host>, named with gModGuid, the guest id and the archive date.
  EXPECT_TRUE(std::filesystem::exists(std::string("curr/") + qaro_test::kGuestHost +
                                      "/QARO-WATCH-LOG_0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d_guest-a_20261215.zip"));
}

// A powered-off VM, a guid the phase skips, a VM whose only address has no entry and a VM with no
// address all stop before trustedHost, so only the WinRM check runs.
TEST_F(GuestPhase, GuestsThatCannotBeCollectedAreSkippedBeforeAnyRemoteCommand) {
  world_.world1(GuestWorld::guest());
  EXPECT_EQ(run({vm("off", {kGuestAddress}, 0), vm("bad_guid", {kGuestAddress}), vm("bare", {kOther}), vm("none", {})}),
            0);
  EXPECT_EQ(world_.templates(), std::vector<std::string>{"winrmState"});
  EXPECT_TRUE(world_.install().logged("INFO " + tag(" Guest OS uuid(PersistentId) = off Skip.")));
  EXPECT_TRUE(world_.install().logged("INFO " + tag(" Guest OS uuid(PersistentId) = bad_guid Skip.")));
  // Here the missing-credential line is written at INFO, twice.
  EXPECT_EQ(
      world_.install().linesStartingWith("INFO " + tag(" The credentials did not have a guest OS IP address.")).size(),
      2u);
  EXPECT_TRUE(ended());
}

// A refused agreement stops the guest after guestAgreement, and a missing install path stops it
// after guestPath. templates() keeps growing across runs, so 3 plus 4 gives 7.
TEST_F(GuestPhase, AGuestWithoutAgreementOrInstallPathIsLeftAfterItsQuery) {
  json refused = GuestWorld::guest();
  refused["agreement"] = "0";
  world_.world1(refused);
  EXPECT_EQ(run({vm("guest-a", {kGuestAddress})}), 0);
  EXPECT_EQ(world_.templates(), (std::vector<std::string>{"winrmState", "trustedHost", "guestAgreement"}));
  json noPath = GuestWorld::guest();
  noPath.erase("installPath");
  world_.world1(noPath);
  EXPECT_EQ(run({vm("guest-a", {kGuestAddress})}), 0);
  EXPECT_EQ(world_.templates().back(), "guestPath");
  EXPECT_EQ(world_.templates().size(), 7u);
}

// Code page 932 lacks U+201A, U+201B and the accented Latin letters, which
// PowerShell there prints as '?': such a path names no folder of the guest.
TEST_F(GuestPhase, AnInstallPathTheConsoleCannotShowMarksTheGuestFailedBeforeTheGather) {
  // Each path holds a character code page 932 lacks. In the logged form that character is '?', and
  // the guest address is masked as ****.
  const struct {
    const char* installPath;
    const char* shown;  // masked as the log shows it
  } cases[] = {{"C:\\Program Files\\Q\u201AARO\\", "C:\\Program Files\\Q?ARO\\"},
               {"C:\\Q\u201BARO\\", "C:\\Q?ARO\\"},
               {"D:\\Collecté\\192.0.2.10\\", "D:\\Collect?\\****\\"}};
  std::vector<std::string> templates;
  for (const auto& c : cases) {
    json guest = GuestWorld::guest();
    guest["installPath"] = c.installPath;
    world_.world1(guest);
    // The previous case's failed marker is removed, so each case shows the marker written anew.
    std::filesystem::remove(world_.hostFile("guest-a_failed.ctrl"));
    EXPECT_EQ(run({vm("guest-a", {kGuestAddress})}), 0);
    // templates() accumulates across runs, so the expected list grows by the same four steps per
    // case.
    templates.insert(templates.end(), {"winrmState", "trustedHost", "guestAgreement", "guestPath"});
    EXPECT_EQ(world_.templates(), templates) << c.installPath;
    EXPECT_TRUE(world_.install().logged(
        "ERROR " + tag(std::string(" The console's code page 932 could not show the install path: [") + c.shown + "]")))
        << c.installPath;
    EXPECT_TRUE(world_.exists(world_.hostFile("guest-a_failed.ctrl"))) << c.installPath;
  }
  // One ERROR line per case and no others.
  EXPECT_EQ(world_.install().linesStartingWith("ERROR ").size(), std::size(cases));
}

// A passwd that is not hex stops the guest after the WinRM check, and the phase still ends
// normally.
TEST_F(GuestPhase, AnUndecryptablePasswordLeavesTheGuest) {
  world_.world1(GuestWorld::guest());
  json auth = credentials();
  auth["auth_list"][1]["passwd"] = "zz";
  EXPECT_EQ(run({vm("guest-a", {kGuestAddress})}, auth), 0);
  EXPECT_EQ(world_.templates(), std::vector<std::string>{"winrmState"});
  EXPECT_TRUE(ended());
}

// Agreement 0 stops after the third call, guestAgreement, which must carry all 1025 characters of
// the password.
TEST_F(GuestPhase, ALongPasswordArrivesWhole) {
  const std::string password(1025, 'p');
  json guest = GuestWorld::guest();
  guest["password"] = password;
  guest["agreement"] = "0";
  world_.world1(guest);
  EXPECT_EQ(run({vm("guest-a", {kGuestAddress})}, credentials(password)), 0);
  const auto calls = world_.powershell().calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2]["password"], password);
}

// With no table row for the host, the phase returns 0 after a WARN line and writes no end line.
TEST_F(GuestPhase, AHostMissingFromTheTableGetsAWarningAndNoEndLine) {
  world_.world({});
  watch_ps::EsxiVmListTable empty;
  EXPECT_EQ(watch_ps::collectLogPowerShell(GuestWorld::host(), "202612150100", credentials(), empty), 0);
  EXPECT_TRUE(world_.install().logged("WARN " + tag(" The Host OS IP address does not exist. : 192.0.2.1")));
  EXPECT_FALSE(ended());
}

// When the service is stopped and enabling fails, the phase returns 1 after winrmEnable and no
// guest step runs.
TEST_F(GuestPhase, AWinRmServiceThatCannotRunStopsTheHost) {
  world_.world({{kGuestAddress, GuestWorld::guest()}}, {{"service", "Stopped"}, {"enableError", true}});
  EXPECT_EQ(run({vm("guest-a", {kGuestAddress})}), 1);
  EXPECT_EQ(world_.templates(), (std::vector<std::string>{"winrmState", "winrmEnable"}));
  EXPECT_FALSE(ended());
}

}  // namespace
