/*
 * Times one consumer over the same text for up to the asked number of runs and prints one line
 * with the medians. Each run is followed by a pass counting '<', which serves as the floor. A
 * detached watchdog thread shares a mutex-guarded start time and running flag with the measuring
 * loop. It ends the process with a "stopped" line when a run outlasts the limit. start comes just
 * before the consumer and stop just after it, so the floor pass is never charged against the
 * limit.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/xml_bench_consumers.h"
#include "bench/xml_bench_measures.h"

namespace xmlbench {

namespace {

using Clock = std::chrono::steady_clock;

// The floor's count goes here, so that its pass is not left out.
volatile size_t floorCount = 0;

// Fractional milliseconds, so runs shorter than a millisecond keep their precision.
double millis(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

// values must not be empty; for an even count this is the upper middle value, e.g. {3,1,4,2} sorts
// to {1,2,3,4} and index 2 gives 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Watches the run in progress: one that goes on past the limit ends the
// process, after the line that says so.
class Watchdog {
 public:
  Watchdog(double limitSeconds, size_t bytes) : limit_(limitSeconds), bytes_(bytes) {
    std::thread([this] { watch(); }).detach();
  }

  void start() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = Clock::now();
    running_ = true;
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }

 private:
  void watch() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::lock_guard<std::mutex> lock(mutex_);
      // Checked every 50 ms, so a run is stopped up to about 50 ms after the limit; while idle
      // (running_ false) the thread keeps looping.
      if (!running_ || millis(Clock::now() - started_) < limit_ * 1000) continue;
      std::printf("%zu\t0\t%.0f\t-\tstopped\ta run passed the %.0f s limit\n", bytes_, limit_ * 1000, limit_);
      std::fflush(stdout);
      // _Exit runs no destructors or atexit handlers, hence the flush before it; exit status 0
      // lets the "stopped" line count as the case's result.
      std::_Exit(0);
    }
  }

  const double limit_;
  const size_t bytes_;
  std::mutex mutex_;
  bool running_ = false;
  Clock::time_point started_;
};

}  // namespace

void measureTime(Consumer consumer, const std::string& text, const TimeLimits& limits) {
  // Never destroyed: its thread looks at it until the process ends.
  Watchdog& watchdog = *new Watchdog(limits.limit, text.size());
  std::vector<double> times;
  std::vector<double> floors;
  std::string result;
  bool overBudget = false;
  const Clock::time_point first = Clock::now();
  // The budget is only looked at after a run, so a run that starts inside the budget is always
  // finished and timed; with runs of 1 or more there is at least one time for median.
  while (static_cast<int>(times.size()) < limits.runs && !overBudget) {
    watchdog.start();
    const Clock::time_point start = Clock::now();
    result = consume(consumer, text);
    const Clock::time_point middle = Clock::now();
    watchdog.stop();
    floorCount = static_cast<size_t>(std::count(text.begin(), text.end(), '<'));
    const Clock::time_point end = Clock::now();
    times.push_back(millis(middle - start));
    floors.push_back(millis(end - middle));
    // Measured from before the first run, so the floor passes count against the budget too.
    overBudget = millis(end - first) > limits.budget * 1000;
  }
  std::printf("%zu\t%zu\t%.2f\t%.3f\t%s\t%s\n", text.size(), times.size(), median(times), median(floors),
              overBudget ? "over" : "within", result.c_str());
}

}  // namespace xmlbench
