#pragma once
// FILETIME, the system's time stamp: 100-nanosecond steps from 1601-01-01 UTC.
#include <windows.h>

#include <cstdint>

namespace plat {

constexpr int64_t kStepsFrom1601To1970 = 116444736000000000LL;

// The time stamp in 100-nanosecond steps from 1970-01-01 UTC.
inline int64_t unixTicksOf(const FILETIME& time) {
  const uint64_t steps = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<int64_t>(steps) - kStepsFrom1601To1970;
}

// The time stamp of 100-nanosecond steps from 1970-01-01 UTC.
inline FILETIME fileTimeOf(int64_t unixTicks) {
  const auto steps = static_cast<uint64_t>(unixTicks + kStepsFrom1601To1970);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(steps & 0xFFFFFFFF);
  time.dwHighDateTime = static_cast<DWORD>(steps >> 32);
  return time;
}

}  // namespace plat
