#include <cstdio>

#include "bench/peak_memory.h"
#include "bench/xml_bench_consumers.h"
#include "bench/xml_bench_measures.h"

namespace xmlbench {

// The input is already written whole, so its pages are resident before the
// peak restarts; what the peak rises by is the consumer's alone.
void measureMemory(Consumer consumer, const std::string& text) {
  const size_t before = restartPeakResident();
  const std::string result = consume(consumer, text);
  const size_t after = peakResident();
  std::printf("%zu\t%zu\t%zu\t%s\n", text.size(), before, after, result.c_str());
}

}  // namespace xmlbench
