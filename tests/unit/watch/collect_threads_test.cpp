#include "watch/collect_threads.h"

#include <atomic>
#include <cstdint>

#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/run_log_capture.h"

namespace {

std::atomic<uint64_t> gVirtualMs{0};
uint64_t virtualNow() { return gVirtualMs.load(); }
void virtualSleep(uint64_t ms) { gVirtualMs += ms; }
const com::Clock::Fake kVirtualClock{virtualNow, virtualSleep};

class VirtualClock {
 public:
  VirtualClock() {
    gVirtualMs = 0;
    com::Clock::setFakeForTest(&kVirtualClock);
  }
  ~VirtualClock() { com::Clock::setFakeForTest(nullptr); }
};

std::vector<com::ComponentInfo> targets(int count) {
  std::vector<com::ComponentInfo> list(count);
  for (int i = 0; i < count; ++i) list[i].ipAddr = "10.0.0." + std::to_string(i);
  return list;
}

TEST(DealTargets, RoundRobinKeepsTheOrderWithinEachList) {
  const auto lists = watch::dealTargets(targets(11), 5);
  const std::vector<std::vector<int>> expected = {{0, 5, 10}, {1, 6}, {2, 7}, {3, 8}, {4, 9}};
  ASSERT_EQ(lists.size(), expected.size());
  for (size_t n = 0; n < lists.size(); ++n) {
    ASSERT_EQ(lists[n].size(), expected[n].size());
    for (size_t k = 0; k < lists[n].size(); ++k) {
      EXPECT_EQ(lists[n][k].ipAddr, "10.0.0." + std::to_string(expected[n][k]));
    }
  }
}

TEST(DealTargets, NoMoreWorkersThanTargets) {
  EXPECT_EQ(watch::dealTargets(targets(2), 5).size(), 2u);
  EXPECT_EQ(watch::dealTargets(targets(0), 5).size(), 0u);
  const auto one = watch::dealTargets(targets(3), 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].size(), 3u);
}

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
  EXPECT_EQ(watch::controlWaitMs(hourly), 3610000u);
  EXPECT_EQ(watch::controlWaitMs(weekly), 36010000u);
}

TEST(WaitCollectThreads, EndedWorkersAndEmptySlotsReturnAtOnce) {
  VirtualClock clock;
  qaro_test::RunLogCapture log;
  watch::CollectThread ended;
  ended.ended = true;
  std::vector<watch::CollectThreadHandle> handles = {&ended, nullptr};
  EXPECT_EQ(watch::waitCollectThreads(handles, 1), 0);
  EXPECT_EQ(handles[0], nullptr);
  EXPECT_EQ(gVirtualMs.load(), 0u);
  EXPECT_TRUE(log.lines().empty());
}

TEST(WaitCollectThreads, ALateWorkerIsReportedAtTheDeadlineAndLeftRunning) {
  const struct {
    int mode;
    uint64_t deadlineMs;
  } cases[] = {{1, 3610000}, {3, 36010000}};
  for (const auto& c : cases) {
    VirtualClock clock;
    qaro_test::RunLogCapture log;
    watch::CollectThread late;
    late.threadId = 4242;
    watch::CollectThread ended;
    ended.ended = true;
    std::vector<watch::CollectThreadHandle> handles = {&ended, &late};
    EXPECT_EQ(watch::waitCollectThreads(handles, c.mode), 0);
    EXPECT_GE(gVirtualMs.load(), c.deadlineMs);
    EXPECT_LT(gVirtualMs.load(), c.deadlineMs + 2000);
    EXPECT_EQ(handles[0], nullptr);
    EXPECT_EQ(handles[1], &late);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR collect thread (handle=4242) time-out or abnormally ended."});
  }
}

}  // namespace
