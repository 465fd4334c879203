#include <windows.h>

#include <psapi.h>

#include "bench/peak_memory.h"

namespace xmlbench {

// Windows keeps no way to set the peak working set back: the benchmark
// writes its input in one go into memory reserved at its size, so the peak
// there is the input's.
size_t restartPeakResident() { return peakResident(); }

// Under Wine this is the kernel's VmHWM of the Wine process.
size_t peakResident() {
  PROCESS_MEMORY_COUNTERS counters;
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

}  // namespace xmlbench
