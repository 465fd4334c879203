#include "common/clock.h"

#include <gtest/gtest.h>

namespace {

uint64_t gVirtualNow = 0;
uint64_t fakeNow() { return gVirtualNow; }
void fakeSleep(uint64_t ms) { gVirtualNow += ms; }

TEST(ClockTest, FakeClockAdvancesVirtualTimeAtOnce) {
  const com::Clock::Fake fake{fakeNow, fakeSleep};
  com::Clock::setFakeForTest(&fake);
  gVirtualNow = 1000;
  com::Clock::sleepSeconds(3600);
  EXPECT_EQ(com::Clock::nowMs(), 1000u + 3600u * 1000u);
  com::Clock::setFakeForTest(nullptr);
}

TEST(ClockTest, RealDurationIsNominalDividedByScale) {
  const double scale = com::Clock::scale();
  EXPECT_GE(scale, 1.0);
  EXPECT_EQ(com::Clock::realMs(0), 0u);
  EXPECT_GE(com::Clock::realMs(1), 1u);
  EXPECT_EQ(com::Clock::realMs(600000), static_cast<uint64_t>(600000 / scale));
}

}  // namespace
