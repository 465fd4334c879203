#include "plat/thread.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Waits in real time, however busy the machine, for count to reach expected.
bool reaches(const std::atomic<int>& count, int expected) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (count.load() < expected) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Threads started in quick succession and left to themselves all run: the
// workers of a collection run are started this way, and one that never ran
// would leave its hosts uncollected.
TEST(DetachedThread, EveryThreadStartedInABurstRuns) {
  constexpr int kThreads = 64;
  static std::atomic<int> ran{0};
  ran = 0;
  for (int i = 0; i < kThreads; ++i) ASSERT_TRUE(plat::startDetachedThread([] { ran.fetch_add(1); }));
  EXPECT_TRUE(reaches(ran, kThreads)) << ran.load() << " of " << kThreads << " threads ran";
}

}  // namespace
