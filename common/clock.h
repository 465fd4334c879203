#pragma once
// The runtime's clock. Every wait of the programs (collection rounds, polls,
// deadlines, semaphore waits, REST time-out) goes through it and is written in
// nominal time, the values the system documents and logs. QARO_TIME_SCALE (a
// divisor, default 1) makes nominal time pass that many times faster than real
// time, for tests and the demo. Unit tests install a fake whose sleep advances
// virtual time at once.
#include <cstdint>

namespace com {

class Clock {
 public:
  // Nominal milliseconds of a monotonic clock.
  static uint64_t nowMs();
  // Sleeps for a nominal duration.
  static void sleepMs(uint64_t nominalMs);
  static void sleepSeconds(uint64_t nominalSeconds) { sleepMs(nominalSeconds * 1000u); }
  // The real milliseconds that a nominal duration lasts (at least 1 for a
  // non-zero duration), for waits handed to the operating system.
  static uint64_t realMs(uint64_t nominalMs);
  // The divisor in use (QARO_TIME_SCALE, read once; 1 when unset or invalid).
  static double scale();

  // Test seam: replaces the clock for the whole process (nullptr restores it).
  struct Fake {
    uint64_t (*now)();
    void (*sleep)(uint64_t nominalMs);
  };
  static void setFakeForTest(const Fake* fake);
};

}  // namespace com
