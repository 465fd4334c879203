#pragma once
// Installs a virtual clock for one test: now starts at 0 and every sleep
// advances it at once, so waits of hours take no real time.
#include <atomic>
#include <cstdint>

#include "common/clock.h"

namespace qaro_test {

class VirtualClock {
 public:
  VirtualClock() {
    nowMs_ = 0;
    com::Clock::setFakeForTest(&kFake);
  }
  ~VirtualClock() { com::Clock::setFakeForTest(nullptr); }
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  // Virtual milliseconds since the clock was installed.
  static uint64_t nowMs() { return nowMs_.load(); }

 private:
  static void sleep(uint64_t ms) { nowMs_ += ms; }

  static inline std::atomic<uint64_t> nowMs_{0};
  static constexpr com::Clock::Fake kFake{nowMs, sleep};
};

}  // namespace qaro_test
