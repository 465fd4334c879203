#pragma once
// Wall clock and sleeping. The runtime's scaled clock (com::Clock) sits on top.
#include <cstdint>

namespace plat {

struct LocalTime {
  int year;    // four digits
  int month;   // 1..12
  int day;     // 1..31
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // 0..59
};

// Local date and time of the machine (thread-safe).
LocalTime localNow();
// Milliseconds of a monotonic clock, for deadlines.
uint64_t monotonicMs();
// The wall clock in nanoseconds since 1970-01-01 UTC, the scale of
// DirEntry::mtimeNs, for judging a file's age. Windows:
// GetSystemTimeAsFileTime (steps of 100 ns). POSIX: CLOCK_REALTIME.
int64_t unixTimeNs();
// Blocks the calling thread.
void sleepMs(uint64_t milliseconds);

}  // namespace plat
