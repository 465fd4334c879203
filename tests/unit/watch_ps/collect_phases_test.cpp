/*
 * Checks how collectHosts walks the hosts of a collect-thread parameter and hands each one to the
 * function of the phase row whose mode matches the parameter. Every test builds the parameter with
 * param() and swaps each real phase function for recordCall through recordingPhases(). It then
 * reads back the calls collected in gCalls, which the fixture empties before each test. The host
 * phases get the host's own credential entry with its decrypted password added. The guest phase
 * gets the whole credential document. In the host phases, a host without a usable entry is passed
 * over.
 */
#include "watch_ps/collect_phases.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "watch_ps/ps_test_install.h"

namespace {

using nlohmann::json;
using qaro_test::PsTestInstall;

// Start time put into every parameter. EXPECT_EQ on two const char* compares addresses, so the
// start-time check holds only if this same pointer reaches the phase function.
constexpr const char* kStamp = "202405101200";

// One recorded call to a phase function. The credential is held by value, so it outlives the call
// that passed it.
struct Call {
  std::string host;
  const char* startTime;
  json credential;
  int collectClass;
};
// Calls in the order they happened, shared by all tests. It is emptied in SetUp and again before
// each table case.
std::vector<Call> gCalls;

// Matches the signature of a phase function slot, but keeps only the host's address from the
// component.
void recordCall(const com::ComponentInfo& host, const char* startTime, const json& credential, int collectClass) {
  gCalls.push_back({host.ipAddr, startTime, credential, collectClass});
}

// The program's table with a recording function in every row.
watch_ps::CollectPhaseTable recordingPhases() {
  // Copying kCollectPhases keeps each row's mode, class and credential flag, so the rows differ
  // from the program's only in the function called.
  watch_ps::CollectPhaseTable phases = watch_ps::kCollectPhases;
  for (watch_ps::CollectPhase& phase : phases) phase.collect = recordCall;
  return phases;
}

// Every component is an authenticated OS-group host whose guid is "guid-" plus its address, so the
// hosts differ only by address.
com::CollectThreadParam param(int collectMode, const std::vector<std::string>& hosts, const json& auth) {
  com::CollectThreadParam p;
  p.startTime = kStamp;
  p.collectMode = collectMode;
  p.authInfo = auth;
  for (const std::string& ip : hosts) {
    com::ComponentInfo host;
    host.ipAddr = ip;
    host.guid = "guid-" + ip;
    host.group = com::kGroupOs;
    host.isAuthenticated = 1;
    p.components.push_back(host);
  }
  return p;
}

// One auth_list entry in the shape the credential document uses. The caller passes passwd already
// encrypted, or deliberately not hex.
json credentialEntry(const std::string& ip, const std::string& passwd, const std::string& user = "root") {
  return json{{"ipadrs", ip}, {"user", user}, {"passwd", passwd}};
}

class CollectHosts : public ::testing::Test {
 protected:
  void SetUp() override { gCalls.clear(); }
  // Each test gets its own install, whose log lines the tests read back.
  PsTestInstall install;
};

// Only the second entry matches the one host, so a match here shows the entry is found by address
// rather than by position.
TEST_F(CollectHosts, TheHostPhasesGetTheDecryptedEntryAndTheirClassTheGuestPhaseTheDocument) {
  const json auth = {{"auth_list", {credentialEntry("192.0.2.1", PsTestInstall::encrypted("s3cret")),
                                    credentialEntry("192.0.2.2", PsTestInstall::encrypted("other"), "admin")}}};
  // Expected host-phase credential: the matching entry with password_plane set to the decrypted
  // text, beside the encrypted passwd.
  json withPlain = auth["auth_list"][1];
  withPlain["password_plane"] = "other";
  // Mode 4 matches no phase row, so no call is made. The guest mode is passed the document itself,
  // with class 0.
  const struct {
    int collectMode;
    std::vector<std::pair<json, int>> expected;  // credential and class per call
  } cases[] = {
      {watch_ps::kModeHostInfo, {{withPlain, com::kClassWeekly}}},
      {watch_ps::kModeVmList, {{withPlain, com::kClassDaily}}},
      {watch_ps::kModeGuests, {{auth, 0}}},
      {4, {}},
  };
  for (const auto& c : cases) {
    gCalls.clear();
    // Each case gets fresh recording phases and the single host 192.0.2.2.
    watch_ps::collectHosts(param(c.collectMode, {"192.0.2.2"}, auth), recordingPhases());
    ASSERT_EQ(gCalls.size(), c.expected.size()) << c.collectMode;
    for (std::size_t i = 0; i < gCalls.size(); ++i) {
      EXPECT_EQ(gCalls[i].host, "192.0.2.2");
      EXPECT_EQ(gCalls[i].startTime, kStamp);
      EXPECT_EQ(gCalls[i].credential, c.expected[i].first) << c.collectMode;
      EXPECT_EQ(gCalls[i].collectClass, c.expected[i].second) << c.collectMode;
    }
  }
}

TEST_F(CollectHosts, AHostThatCannotBeReachedIsPassedOverAndTheNextCollected) {
  const json auth = {{"auth_list",
                      {credentialEntry("192.0.2.1", "not hex"), credentialEntry("192.0.2.2", PsTestInstall::encrypted("\xff\xfe")),
                       credentialEntry("192.0.2.3", PsTestInstall::encrypted("good"))}}};
  for (const int mode : {watch_ps::kModeHostInfo, watch_ps::kModeVmList}) {
    gCalls.clear();
    watch_ps::collectHosts(param(mode, {"192.0.2.1", "192.0.2.9", "192.0.2.2", "192.0.2.3"}, auth),
                           recordingPhases());
    ASSERT_EQ(gCalls.size(), 1u) << mode;
    EXPECT_EQ(gCalls[0].host, "192.0.2.3");
    EXPECT_EQ(gCalls[0].credential.at("password_plane"), "good");
  }
  const std::string tag = qaro_test::threadTag("startEsxiCollectCmds");
  // Exactly two ERROR lines carry this thread's tag across both host-mode runs, and the UTF-8
  // refusal is one of them.
  EXPECT_EQ(install.linesStartingWith("ERROR " + tag).size(), 2u);
  EXPECT_TRUE(install.logged("ERROR " + tag + " user or password is not UTF-8; host skipped."));
  // The guest phase hands every host on: the guests have credentials of their own.
  gCalls.clear();
  watch_ps::collectHosts(param(watch_ps::kModeGuests, {"192.0.2.1", "192.0.2.9"}, auth), recordingPhases());
  EXPECT_EQ(gCalls.size(), 2u);
}

// With every function slot null, collectHosts still logs each host with its mode. The log alone
// therefore shows the walk: modes 1 to 3, each over both hosts in the given order.
TEST_F(CollectHosts, APhaseWithoutFunctionGoesThroughItsHostsAndCollectsNothing) {
  const json auth = {{"auth_list", {credentialEntry("192.0.2.1", PsTestInstall::encrypted("s3cret"))}}};
  watch_ps::CollectPhaseTable phases = watch_ps::kCollectPhases;
  for (watch_ps::CollectPhase& phase : phases) phase.collect = nullptr;
  for (const int mode : {watch_ps::kModeHostInfo, watch_ps::kModeVmList, watch_ps::kModeGuests}) {
    watch_ps::collectHosts(param(mode, {"192.0.2.1", "192.0.2.2"}, auth), phases);
  }
  // A null argument adds only this TRACE line, which the expected list puts last.
  watch_ps::startEsxiCollectCmds(nullptr);
  const std::string tag = qaro_test::threadTag("startEsxiCollectCmds");
  std::vector<std::string> expected;
  // Mode numbers as the DEBUG line prints them, in the order of the three runs.
  for (const char* mode : {"1", "2", "3"}) {
    for (const char* ip : {"192.0.2.1", "192.0.2.2"}) {
      expected.push_back(std::string("DEBUG ") + tag + " ipAddrs = " + ip + " collectMode = " + mode);
    }
  }
  expected.push_back("TRACE " + tag);
  EXPECT_EQ(install.lines(), expected);
}

// Rows 0 and 1 are the two host phases. Both run collectPowerCliItems with the host's own entry
// and differ only in mode and class.
TEST(CollectPhaseTable, BothPowerCliPhasesRunTheHostItemsOfTheirClassWithTheHostsOwnEntry) {
  const watch_ps::CollectPhase& weekly = watch_ps::kCollectPhases[0];
  const watch_ps::CollectPhase& daily = watch_ps::kCollectPhases[1];
  EXPECT_EQ(weekly.collectMode, watch_ps::kModeHostInfo);
  EXPECT_EQ(weekly.collectClass, com::kClassWeekly);
  EXPECT_TRUE(weekly.hostCredential);
  EXPECT_EQ(weekly.collect, &watch_ps::collectPowerCliItems);
  EXPECT_EQ(daily.collectMode, watch_ps::kModeVmList);
  EXPECT_EQ(daily.collectClass, com::kClassDaily);
  EXPECT_TRUE(daily.hostCredential);
  EXPECT_EQ(daily.collect, &watch_ps::collectPowerCliItems);
}

// A null authInfo behaves as an empty object. The guest phase still gets one call, with {}. A host
// phase finds no entry and makes no call.
TEST_F(CollectHosts, ANullDocumentReadsAsEmpty) {
  watch_ps::collectHosts(param(watch_ps::kModeGuests, {"192.0.2.1"}, nullptr), recordingPhases());
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].credential, json::object());
  gCalls.clear();
  watch_ps::collectHosts(param(watch_ps::kModeHostInfo, {"192.0.2.1"}, nullptr), recordingPhases());
  EXPECT_TRUE(gCalls.empty());
}

}  // namespace
