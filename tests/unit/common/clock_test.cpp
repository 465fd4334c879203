#include "common/clock.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/environment.h"
#include "plat/process.h"
#include "support/scoped_time_scale.h"

// The scale is read once per process, so the cases of other scales are taken
// by this test program run again (ClockChild.RealFloors) with QARO_TIME_SCALE
// set; our own clock keeps its scale.

namespace {

uint64_t gVirtualNow = 0;
uint64_t fakeNow() { return gVirtualNow; }
void fakeSleep(uint64_t ms) { gVirtualNow += ms; }

constexpr const char* kChildMark = "QARO_CLOCK_CHILD";

struct FloorCase {
  const char* scale;
  uint64_t nominalMs;
  uint64_t floorRealMs;
  uint64_t expectedNominalMs;
  uint64_t expectedRealMs;
};

// Among them the shapes of the exchange time-out (30 s with a floor of a few
// real seconds) and of the control thread's margin (10 s, at least 10 real s).
constexpr FloorCase kFloorCases[] = {
    {"1", 30000, 3000, 30000, 30000},
    {"1", 1000, 3000, 3000, 3000},
    {"1", 0, 0, 0, 0},
    {"60", 30000, 3000, 180000, 3000},
    {"60", 10000, 10000, 600000, 10000},
    {"60", 600000, 3000, 600000, 10000},
    {"60", 0, 0, 0, 0},
    {"1.5", 1, 1, 2, 1},
    {"1.5", 10000, 10000, 15000, 10000},
};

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

// Tests of one program share its process: a test's own scale lasts as long
// as the test, whoever read QARO_TIME_SCALE first.
TEST(ClockTest, ATestsScaleHoldsUntilItIsPutBack) {
  const double own = com::Clock::scale();
  {
    qaro_test::ScopedTimeScale scaled(1000);
    EXPECT_EQ(com::Clock::scale(), 1000.0);
    EXPECT_EQ(com::Clock::realMs(10000), 10u);
    EXPECT_EQ(com::Clock::withRealFloorMs(0, 10), 10000u);
  }
  EXPECT_EQ(com::Clock::scale(), own);
}

// Only as the second process: checks the cases of its own scale.
TEST(ClockChild, RealFloors) {
  std::string scale;
  if (!plat::getEnvironment(kChildMark, scale)) return;
  ASSERT_EQ(com::Clock::scale(), std::stod(scale));
  for (const FloorCase& c : kFloorCases) {
    if (scale != c.scale) continue;
    const uint64_t nominal = com::Clock::withRealFloorMs(c.nominalMs, c.floorRealMs);
    EXPECT_EQ(nominal, c.expectedNominalMs) << c.nominalMs << " at least " << c.floorRealMs << " real";
    EXPECT_EQ(com::Clock::realMs(nominal), c.expectedRealMs) << c.nominalMs << " at least " << c.floorRealMs;
  }
}

TEST(ClockTest, AFlooredDurationNeverLastsLessThanItsFloorInRealTime) {
  com::Clock::scale();  // fix our own scale before the child's is set
  for (const char* scale : {"1", "60", "1.5"}) {
    plat::setEnvironment(kChildMark, scale);
    plat::setEnvironment("QARO_TIME_SCALE", scale);
    const plat::Command self{::testing::internal::GetArgvs()[0], {"--gtest_filter=ClockChild.RealFloors"}};
    std::string output;
    plat::PipeFailure failure;
    const int status = plat::runPiped(self, output, failure);
    plat::unsetEnvironment("QARO_TIME_SCALE");
    plat::unsetEnvironment(kChildMark);
    EXPECT_EQ(status, 0) << "scale " << scale << "\n" << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << "scale " << scale << "\n" << output;
  }
}

}  // namespace
