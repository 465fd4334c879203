#pragma once
// The control thread's side of a QARO_WATCH run: the round timing of each
// mode, the workers started over the targets and the wait for them.
#include <cstdint>
#include <vector>

#include "common/collect_threads.h"
#include "common/rest_records.h"

namespace watch {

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

// Starts one worker per list of the deal (thread_count of the live table, at
// most one per target); none when start_collection is off or there are no
// targets.
std::vector<com::CollectThreadHandle> launchCollectThreads(const char* startTime,
                                                           const std::vector<com::ComponentInfo>& targets,
                                                           int collectMode);

// Waits for the workers until the mode's deadline; those still running are
// logged and left to run. Ended workers' handles are cleared. Returns 0.
int waitCollectThreads(std::vector<com::CollectThreadHandle>& handles, int collectMode);

}  // namespace watch
