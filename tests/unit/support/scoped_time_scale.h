#pragma once
// Makes nominal time pass `scale` times faster for one test, and puts the
// process's own scale back at the end.
#include "common/clock.h"

namespace qaro_test {

class ScopedTimeScale {
 public:
  explicit ScopedTimeScale(double scale) { com::Clock::setScaleForTest(scale); }
  ~ScopedTimeScale() { com::Clock::setScaleForTest(0.0); }
  ScopedTimeScale(const ScopedTimeScale&) = delete;
  ScopedTimeScale& operator=(const ScopedTimeScale&) = delete;
};

}  // namespace qaro_test
