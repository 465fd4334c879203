#pragma once
// The two measures of bench/xml_reader_bench.cpp, each of one consumer on one
// text, each printing one line of tab-separated fields for the script's
// table.
#include <cstddef>
#include <string>

#include "bench/xml_bench_documents.h"

namespace xmlbench {

// The input's size, the peak resident memory just before the consumer
// starts (the input written whole), the peak after it, all in bytes, and
// the consumer's result.
void measureMemory(Consumer consumer, const std::string& text);

struct TimeLimits {
  int runs = 5;
  // The runs stop once they took longer than this together (seconds).
  double budget = 20;
  // A run that takes longer than this (seconds) is not waited for.
  double limit = 60;
};

// The input's size, the runs made, the median of their times and of the
// floor's (one pass over the text counting its "<", interleaved run by
// run), in ms, "over" when the runs passed the budget ("within" else), and
// the consumer's result. A run that passes the limit ends the process with
// its own line: no runs, the limit as the least the run would have taken,
// and "stopped".
void measureTime(Consumer consumer, const std::string& text, const TimeLimits& limits);

}  // namespace xmlbench
