#pragma once
// The control thread's side of a collection run: the targets dealt
// round-robin over the worker threads, and the wait for the workers with a
// deadline after which they are left running.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/rest_records.h"

namespace watch {

// What one worker works on. The worker completes its own copies of the
// targets (group, isOther, raidValid, requests).
struct CollectThreadParam {
  const char* startTime = nullptr;  // the run timestamp; lives until the process ends
  std::vector<com::ComponentInfo> components;
  int collectMode = 0;
  nlohmann::json authInfo;  // the credential document; null in this program
};

// One started worker. Allocated by the control thread and never freed: the
// worker may still be reading its parameters after the control thread has
// stopped waiting for it, up to the end of the process.
struct CollectThread {
  CollectThreadParam param;
  std::atomic<bool> ended{false};
  std::atomic<unsigned long> threadId{0};
};
// nullptr stands for a worker that could not be started.
using CollectThreadHandle = CollectThread*;

struct RoundTiming {
  uint64_t windowSeconds;  // one round
  int rounds;
  uint64_t marginSeconds;  // the control thread's wait beyond the rounds
};
RoundTiming roundTiming(int collectMode);
// The control thread's wait in nominal milliseconds (3610 s hourly, 36010 s
// weekly): the rounds, then the margin. The margin holds a worker's settings
// check (before its rounds) and its check batch (after them), process starts
// and exchanges that a scaled clock does not shorten, so it lasts its own
// length in real time at any scale.
uint64_t controlWaitMs(const RoundTiming& timing);

// Target k goes to list k mod n, keeping the order within each list; n is the
// smaller of the target count and threadCount.
std::vector<std::vector<com::ComponentInfo>> dealTargets(const std::vector<com::ComponentInfo>& targets,
                                                         std::size_t threadCount);

// Starts one worker per list (thread_count of the live table, at most one per
// target); none when start_collection is off or there are no targets.
std::vector<CollectThreadHandle> launchCollectThreads(const char* startTime,
                                                      const std::vector<com::ComponentInfo>& targets,
                                                      int collectMode);

// Checks the workers once a (nominal) second until all have ended or the
// mode's deadline has passed; those still running are logged and left to
// run. Ended workers' handles are cleared. Returns 0.
int waitCollectThreads(std::vector<CollectThreadHandle>& handles, int collectMode);

}  // namespace watch
