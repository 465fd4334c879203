/*
 * Checks how the watch program derives round timing from a collect mode and how the control side
 * waits on its collect threads. Mode 1 gives six 600-second rounds and mode 3 gives one
 * 36000-second round, each with a 10-second margin. The control wait is rounds times window plus
 * margin, in milliseconds. The wait tests run under VirtualClock, which only advances when the
 * code sleeps, and RunLogCapture gathers the run log lines each case expects.
 */
#include "watch/collect_threads.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "common/run_log_capture.h"
#include "support/virtual_clock.h"

namespace {

using qaro_test::VirtualClock;

TEST(RoundTiming, HourlySixRoundsWeeklyOneEachWithATenSecondMargin) {
  const watch::RoundTiming hourly = watch::roundTiming(1);
  EXPECT_EQ(hourly.windowSeconds, 600u);
  EXPECT_EQ(hourly.rounds, 6);
  EXPECT_EQ(hourly.marginSeconds, 10u);
  const watch::RoundTiming weekly = watch::roundTiming(3);
  EXPECT_EQ(weekly.windowSeconds, 36000u);
  EXPECT_EQ(weekly.rounds, 1);
  EXPECT_EQ(weekly.marginSeconds, 10u);
  // At the tests' scale of 1; the margin's real floor at other scales is shown
  // by the clock's tests.
  ASSERT_EQ(com::Clock::scale(), 1.0);
  // 6 rounds × 600 s + 10 s margin = 3610 s, which is 3610000 ms. The weekly wait is 1 × 36000 s +
  // 10 s = 36010000 ms.
  EXPECT_EQ(watch::controlWaitMs(hourly), 3610000u);
  EXPECT_EQ(watch::controlWaitMs(weekly), 36010000u);
}

TEST(WaitCollectThreads, EndedWorkersAndEmptySlotsReturnAtOnce) {
  VirtualClock clock;
  qaro_test::RunLogCapture log;
  com::CollectThread ended;
  ended.ended = true;
  // A null slot is skipped and an ended worker's slot is cleared without waiting, so the virtual
  // clock stays at 0 and nothing is logged.
  std::vector<com::CollectThreadHandle> handles = {&ended, nullptr};
  EXPECT_EQ(watch::waitCollectThreads(handles, 1), 0);
  EXPECT_EQ(handles[0], nullptr);
  EXPECT_EQ(VirtualClock::nowMs(), 0u);
  EXPECT_TRUE(log.lines().empty());
}

TEST(WaitCollectThreads, ALateWorkerIsReportedAtTheDeadlineAndLeftRunning) {
  const struct {
    int mode;
    uint64_t deadlineMs;
  } cases[] = {{1, 3610000}, {3, 36010000}};
  // Each mode gets a fresh virtual clock and log capture, so time starts at 0 for both deadlines.
  for (const auto& c : cases) {
    VirtualClock clock;
    qaro_test::RunLogCapture log;
    com::CollectThread late;
    late.threadId = 4242;
    com::CollectThread ended;
    ended.ended = true;
    std::vector<com::CollectThreadHandle> handles = {&ended, &late};
    EXPECT_EQ(watch::waitCollectThreads(handles, c.mode), 0);
    // The wait gives up at the mode's control deadline, overshooting it by less than 2 s.
    EXPECT_GE(VirtualClock::nowMs(), c.deadlineMs);
    EXPECT_LT(VirtualClock::nowMs(), c.deadlineMs + 2000);
    EXPECT_EQ(handles[0], nullptr);
    // The late worker's slot is kept, not cleared, and its threadId is logged, yet the status
    // still stays 0.
    EXPECT_EQ(handles[1], &late);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR collect thread (handle=4242) time-out or abnormally ended."});
  }
}

}  // namespace
