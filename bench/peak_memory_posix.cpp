#include <cstdio>
#include <cstring>

#include "bench/peak_memory.h"

namespace xmlbench {

namespace {

// The kernel's figure for one line of /proc/self/status, in bytes.
size_t statusKib(const char* key) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  size_t kib = 0;
  const size_t keySize = std::strlen(key);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, key, keySize) == 0 && line[keySize] == ':') {
      std::sscanf(line + keySize + 1, "%zu", &kib);
      break;
    }
  }
  std::fclose(status);
  return kib * 1024;
}

}  // namespace

// Writing 5 to clear_refs sets the high-water mark back to the resident
// size of the moment.
size_t restartPeakResident() {
  if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", clear);
    std::fclose(clear);
  }
  return peakResident();
}

size_t peakResident() { return statusKib("VmHWM"); }

}  // namespace xmlbench
