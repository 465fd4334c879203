/*
 * Checks the PS watcher's two worker steps. The first waits for collect workers under a time
 * limit; the second deals authenticated hosts out to workers and loads the command time-outs from
 * the live configuration table. A fake clock replaces real time, so each wait is measured in
 * virtual milliseconds, and the sleep itself marks a chosen worker ended once its time comes. The
 * configuration table is reset around each test, and a scratch install captures the run log whose
 * lines the tests compare.
 */
#include "watch_ps/ps_threads.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/config_table.h"
#include "watch_ps/cmd_timeouts.h"
#include "watch_ps/ps_test_install.h"
#include "watch_ps/saved_cmd_timeouts.h"
#include "support/worker_wait.h"

namespace {

using qaro_test::PsTestInstall;

// A virtual clock whose sleep also ends one worker once a given time has come.
std::atomic<uint64_t> gNowMs{0};
// The worker that fakeSleep marks ended; null means no worker ends by itself.
com::CollectThread* gEnding = nullptr;
uint64_t gEndsAtMs = 0;
uint64_t fakeNow() { return gNowMs.load(); }
// Each sleep advances the virtual time by its full length; once the total reaches gEndsAtMs the
// chosen worker is marked ended, and the wait under test sees it on its next check.
void fakeSleep(uint64_t ms) {
  gNowMs += ms;
  if (gEnding != nullptr && gNowMs.load() >= gEndsAtMs) gEnding->ended = true;
}
const com::Clock::Fake kFakeClock{fakeNow, fakeSleep};

// Sets the value of every row of the given kind, so the code under test reads it as if configured.
void setLiveRow(int kind, int value) {
  for (com::ConfigItem& row : com::gConfigTable) {
    if (row.kind == kind) row.value = value;
  }
}

class WaitPsCollectThread : public ::testing::Test {
 protected:
  // The clock and the table are process-wide, so both are set here and put back in TearDown for
  // the tests that follow.
  void SetUp() override {
    gNowMs = 0;
    gEnding = nullptr;
    com::Clock::setFakeForTest(&kFakeClock);
    com::resetConfigTable();
  }
  void TearDown() override {
    com::Clock::setFakeForTest(nullptr);
    com::resetConfigTable();
  }
  PsTestInstall install;
  // Built on the test's own thread and used in the expected log lines, so waitPsCollectThread must
  // log from the calling thread.
  const std::string tag = qaro_test::threadTag("waitPsCollectThread");
};

TEST_F(WaitPsCollectThread, ALateEnderIsSeenToEndAndItsSlotCleared) {
  com::CollectThread late;
  late.threadId = 41;
  com::CollectThread ended;
  ended.threadId = 42;
  ended.ended = true;
  gEnding = &late;
  gEndsAtMs = 2000;
  // A null slot and an already ended worker sit beside the late one; the wait lasts exactly until
  // the late worker's 2000 ms, and every slot ends null.
  std::vector<com::CollectThreadHandle> handles = {&late, nullptr, &ended};
  EXPECT_EQ(watch_ps::waitPsCollectThread(handles), 0);
  EXPECT_EQ(gNowMs.load(), 2000u);
  EXPECT_EQ(handles, (std::vector<com::CollectThreadHandle>{nullptr, nullptr, nullptr}));
  const std::string check = "DEBUG " + tag + " procStatus = ";
  EXPECT_EQ(install.lines(), (std::vector<std::string>{
                                 "TRACE " + tag + " start.",
                                 check + "258",
                                 check + "0",
                                 check + "258",
                                 check + "0",
                                 "TRACE " + tag + " end.",
                             }));
}

TEST_F(WaitPsCollectThread, ANeverEnderIsLeftRunningAtTheLimitPlusTenSeconds) {
  const struct {
    int limit;  // max_timeout_watch_ps; -1 leaves the default
    uint64_t deadlineMs;
  } cases[] = {{-1, 36010000}, {100, 110000}, {0, 10000}};
  for (const auto& c : cases) {
    // The cases share one test, so clock and table are reset for each, and each gets its own
    // install and log.
    gNowMs = 0;
    com::resetConfigTable();
    if (c.limit >= 0) setLiveRow(com::kKindWatchPsTimeout, c.limit);
    PsTestInstall run;
    com::CollectThread never;
    never.threadId = 43;
    std::vector<com::CollectThreadHandle> handles = {&never};
    EXPECT_EQ(watch_ps::waitPsCollectThread(handles), 0);
    EXPECT_EQ(gNowMs.load(), c.deadlineMs) << c.limit;
    // A worker that never ended keeps its slot, and the error names it by its thread id, 43.
    EXPECT_EQ(handles[0], &never);
    const std::vector<std::string> lines = run.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "ERROR collect thread (handle=43) time-out or abnormally ended.");
    EXPECT_EQ(lines.back(), "TRACE " + tag + " end.");
  }
}

TEST_F(WaitPsCollectThread, NoWorkerReturnsAtOnce) {
  std::vector<com::CollectThreadHandle> handles;
  EXPECT_EQ(watch_ps::waitPsCollectThread(handles), 0);
  EXPECT_EQ(gNowMs.load(), 0u);
  EXPECT_EQ(install.lines(), (std::vector<std::string>{"TRACE " + tag + " start.", "TRACE " + tag + " end."}));
}

class StartCollectThread : public ::testing::Test {
 protected:
  void SetUp() override { com::resetConfigTable(); }
  void TearDown() override { com::resetConfigTable(); }
  // Restores the process-wide command time-outs after the test, since startCollectThread
  // overwrites them.
  qaro_test::SavedCmdTimeouts savedTimeouts;
};

TEST_F(StartCollectThread, OnlyCollectedHostsAreDealtAndTheTimeOutsComeFromTheLiveTable) {
  setLiveRow(com::kKindThreadCount, 2);
  setLiveRow(com::kKindTimeoutPc, 120);
  setLiveRow(com::kKindTimeoutPs, 0);
  PsTestInstall install;
  std::vector<com::ComponentInfo> hosts(5);
  for (int i = 0; i < 5; ++i) {
    hosts[i].ipAddr = "192.0.2." + std::to_string(i + 1);
    hosts[i].group = com::kGroupOs;
    hosts[i].isAuthenticated = i == 1 ? 0 : 1;
  }
  std::vector<com::CollectThreadHandle> handles = {nullptr, nullptr, nullptr};
  watch_ps::startCollectThread(handles, "202405101200", hosts, nullptr, 2);
  ASSERT_EQ(handles.size(), 2u);
  ASSERT_TRUE(qaro_test::allWorkersEnded(handles));
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerCLI.load(), 120);
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerShell.load(), 0);
  const std::string prefix = "func: startCollectThread";
  const std::vector<std::string> lines = install.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{"TRACE " + prefix + " collectMode = 2 start.",
                                      "DEBUG " + prefix + "  gCmdTimeout_PowerCLI = [120]",
                                      "DEBUG " + prefix + "  gCmdTimeout_PowerShell = [0]"}));
  std::vector<std::string> collected;
  for (const std::string& line : lines) {
    const std::size_t at = line.find(" ipAddrs = ");
    // Each test address is exactly 9 characters, "192.0.2.N", taken after the 11-character "
    // ipAddrs = ". They are sorted because workers log in no fixed order.
    if (at != std::string::npos) collected.push_back(line.substr(at + 11, 9));
  }
  std::sort(collected.begin(), collected.end());
  EXPECT_EQ(collected, (std::vector<std::string>{"192.0.2.1", "192.0.2.3", "192.0.2.4", "192.0.2.5"}));
}

TEST_F(StartCollectThread, NoCollectedHostStartsNoWorker) {
  PsTestInstall install;
  std::vector<com::ComponentInfo> hosts(2);
  std::vector<com::CollectThreadHandle> handles = {nullptr};
  // With default hosts, no worker starts and the handle vector is emptied; the time-outs read 300
  // from the table reset in SetUp.
  watch_ps::startCollectThread(handles, "202405101200", hosts, nullptr, 1);
  EXPECT_TRUE(handles.empty());
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerCLI.load(), 300);
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerShell.load(), 300);
}

}  // namespace
