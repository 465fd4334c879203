/*
 * Tests winRmOperation against GuestWorld, a fake guest whose PowerShell records each template run
 * with its literals and the files it writes. Service mode queries the WinRM state and runs the
 * enable template only when the service is stopped. Trusted-host mode adds one address to the
 * trusted-hosts file. An empty address or any other mode returns 1 without running anything.
 * Further cases cover a hanging query under a GatedClock and eight threads adding addresses at
 * once.
 */
#include "watch_ps/winrm_operation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/gated_clock.h"
#include "watch_ps/guest_world.h"

namespace {

using nlohmann::json;
using qaro_test::GuestWorld;

// Builds the per-thread winRmOperation prefix that the trace and error lines carry.
std::string winRmTag(const std::string& rest) { return qaro_test::threadTag("winRmOperation") + rest; }

TEST(WinRm, ARunningServiceIsOnlyAskedFor) {
  GuestWorld world;
  world.world({}, {{"service", "Running"}});
  EXPECT_EQ(watch_ps::winRmOperation(watch_ps::kWinRmService, ""), 0);
  // A running service leads to the state query alone, with no enable.
  EXPECT_EQ(world.templates(), std::vector<std::string>{"winrmState"});
  // The start and end trace lines show service mode as mode 1 with an empty address.
  EXPECT_TRUE(world.install().logged("TRACE " + winRmTag(" mode = 1, ipadrs = ")));
  EXPECT_TRUE(world.install().logged("TRACE " + winRmTag(" mode = 1, ipadrs =  end.")));
}

TEST(WinRm, AStoppedServiceIsEnabledOnce) {
  GuestWorld world;
  world.world({}, {{"service", "Stopped"}});
  EXPECT_EQ(watch_ps::winRmOperation(watch_ps::kWinRmService, ""), 0);
  EXPECT_EQ(world.templates(), (std::vector<std::string>{"winrmState", "winrmEnable"}));
  EXPECT_EQ(watch_ps::winRmOperation(watch_ps::kWinRmService, ""), 0);
  // The second call queries again but runs no enable, since the fake keeps the service running
  // after the first enable.
  EXPECT_EQ(world.templates(), (std::vector<std::string>{"winrmState", "winrmEnable", "winrmState"}));
}

TEST(WinRm, AnEnableErrorOnStandardErrorIsAFailure) {
  GuestWorld world;
  // Text on standard error from the enable makes the call fail with 1 and yields exactly one
  // warning that carries the PowerShell error id.
  world.world({}, {{"service", "Stopped"}, {"enableError", true}});
  EXPECT_EQ(watch_ps::winRmOperation(watch_ps::kWinRmService, ""), 1);
  const auto warnings = world.install().linesStartingWith("WARN func: winRmOperation  No Running. strCmdResult : ");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("FullyQualifiedErrorId"), std::string::npos);
}

TEST(WinRm, AHangingPowerShellFailsAtTheTimeOut) {
  GuestWorld world;
  world.powershell().on("winrmState", {json{{"hang", true}}});
  qaro_test::GatedClock clock;
  clock.gate(0, [&world] { return world.powershell().calls().size() == 1; });
  // The hanging state query makes the call fail with 1, and no enable is attempted.
  EXPECT_EQ(watch_ps::winRmOperation(watch_ps::kWinRmService, ""), 1);
  EXPECT_EQ(world.templates(), std::vector<std::string>{"winrmState"});
  EXPECT_TRUE(world.install().logged("ERROR func: winRmOperation  strCmd : Get-Service -Name WinRM | format-list"));
  // The failure comes only after at least 300000 ms on the gated clock.
  EXPECT_GE(clock.nowMs(), 300000u);
}

TEST(WinRm, ATrustedHostIsAddedAsOneLiteral) {
  GuestWorld world;
  world.world({});
  EXPECT_EQ(watch_ps::winRmOperation(watch_ps::kWinRmTrustedHost, "192.0.2.10"), 0);
  const auto calls = world.powershell().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["template"], "trustedHost");
  // The address travels as a template literal, not as part of the script text.
  EXPECT_EQ(calls[0]["literals"]["address"], "192.0.2.10");
  // The file ends up holding exactly the address, with no separator.
  EXPECT_EQ(qaro_test::readWholeFile(world.powershell().file("trusted-hosts.txt")), "192.0.2.10");
}

TEST(WinRm, AnEmptyAddressRunsNothing) {
  GuestWorld world;
  // An empty address is rejected before any PowerShell runs.
  EXPECT_EQ(watch_ps::winRmOperation(watch_ps::kWinRmTrustedHost, ""), 1);
  EXPECT_TRUE(world.powershell().calls().empty());
  EXPECT_TRUE(world.install().logged("ERROR " + winRmTag(" Parameter Error IPAddress. ipadrs = ")));
}

TEST(WinRm, OtherModesRunNothing) {
  GuestWorld world;
  // Modes 0 and 3 are both rejected, yet each still logs its start and end trace lines.
  for (const int mode : {0, 3}) {
    EXPECT_EQ(watch_ps::winRmOperation(mode, "192.0.2.10"), 1);
    const std::string m = std::to_string(mode);
    EXPECT_TRUE(world.install().logged("ERROR " + winRmTag(" Parameter Error Mode. mode = " + m)));
    EXPECT_TRUE(world.install().logged("TRACE " + winRmTag(" mode = " + m + ", ipadrs = 192.0.2.10")));
    EXPECT_TRUE(world.install().logged("TRACE " + winRmTag(" mode = " + m + ", ipadrs = 192.0.2.10 end.")));
  }
  EXPECT_TRUE(world.powershell().calls().empty());
}

// The list is read and written back whole by each addition, so additions
// from several threads at once keep every address only when they take turns.
TEST(WinRm, AdditionsFromEightThreadsAreAllKept) {
  GuestWorld world;
  // Here the fake reads and rewrites the list without its own guard, so any overlap between the
  // additions would drop addresses.
  world.world({}, {{"racy", true}});
  std::vector<std::thread> threads;
  std::set<std::string> expected;
  for (int n = 1; n <= 8; ++n) {
    const std::string address = "198.51.100." + std::to_string(n);
    expected.insert(address);
    threads.emplace_back([address] { EXPECT_EQ(watch_ps::winRmOperation(watch_ps::kWinRmTrustedHost, address), 0); });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> kept;
  std::string list = qaro_test::readWholeFile(world.powershell().file("trusted-hosts.txt"));
  // Splits on commas; clamping with std::min makes the last piece, after the final comma, count as
  // well.
  for (size_t start = 0; start <= list.size();) {
    const size_t comma = std::min(list.find(',', start), list.size());
    kept.insert(list.substr(start, comma - start));
    start = comma + 1;
  }
  // A set comparison requires all eight addresses, whatever their order in the file.
  EXPECT_EQ(kept, expected);
}

}  // namespace
