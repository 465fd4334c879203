#pragma once
// The process's peak resident memory, for bench/xml_reader_bench.cpp.
// Linux: the kernel's high-water mark (VmHWM), which the process can set back
// to its present resident size. Windows: the peak working set
// (GetProcessMemoryInfo), which cannot be set back: the peak so far stands.
#include <cstddef>

namespace xmlbench {

// Starts a new peak where the OS allows it and returns the peak from which
// the next measure counts, in bytes.
size_t restartPeakResident();

// The peak resident memory, in bytes; 0 when the OS did not say.
size_t peakResident();

}  // namespace xmlbench
