#pragma once
// The runtime's clock. Every wait of the programs (collection rounds, polls,
// deadlines, semaphore waits, REST time-out) goes through it and is written in
// nominal time, the values the system documents and logs. QARO_TIME_SCALE (a
// divisor, default 1) makes nominal time pass that many times faster than real
// time, for tests and the demo. Scaling shortens the scheduled work (rounds,
// polls), never the cost of starting a process or of an exchange: the margins
// a deadline leaves beyond the scheduled work and the exchange time-out keep a
// floor in real time (withRealFloorMs), so a scaled run shows what a
// real-clock run shows. Unit tests install a fake whose sleep advances virtual
// time at once.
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
  // A nominal duration that never lasts less than floorRealMs real
  // milliseconds: nominalMs, or the nominal length of the floor when the scale
  // would make nominalMs shorter than that.
  static uint64_t withRealFloorMs(uint64_t nominalMs, uint64_t floorRealMs);
  // The divisor in use (QARO_TIME_SCALE, read once; 1 when unset or invalid).
  static double scale();

  // Test seam: replaces the clock for the whole process (nullptr restores it).
  struct Fake {
    uint64_t (*now)();
    void (*sleep)(uint64_t nominalMs);
  };
  static void setFakeForTest(const Fake* fake);
  // Test seam: replaces the divisor for the whole process (0 restores
  // QARO_TIME_SCALE's). A test program runs many tests in one process, so a
  // test cannot rely on being the first to read the variable.
  static void setScaleForTest(double scale);
};

}  // namespace com
