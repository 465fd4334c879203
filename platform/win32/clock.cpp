/*
 * Local wall-clock time, a monotonic millisecond count, Unix time in nanoseconds and a sleep, over
 * the Win32 clock calls.
 */
#include "plat/clock.h"

#include <windows.h>

#include "file_time.h"

namespace plat {

LocalTime localNow() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

uint64_t monotonicMs() { return GetTickCount64(); }

int64_t unixTimeNs() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // FILETIME counts 100-nanosecond ticks, so each tick is 100 ns.
  return unixTicksOf(now) * 100;
}

void sleepMs(uint64_t milliseconds) {
  // Sleep takes a DWORD: sleep long waits in pieces.
  while (milliseconds > 0) {
    // Pieces stay below INFINITE (0xFFFFFFFF), which Sleep would take as waiting forever.
    const DWORD piece = milliseconds > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(milliseconds);
    Sleep(piece);
    milliseconds -= piece;
  }
}

}  // namespace plat
