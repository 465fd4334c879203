/*
 * Picks each mode's round timing and derives the control thread's wait from it. It starts the
 * workers through com::startCollectThreads with startCollectCmds as their body, then waits for
 * them until that wait runs out.
 */
#include "watch/collect_threads.h"

#include "common/clock.h"
#include "common/config_table.h"
#include "watch/collect_worker.h"
#include "watch/watch_args.h"

namespace watch {

namespace {

// Hourly runs six rounds of 600 s plus a 10 s margin, 3610 s in all; weekly runs one 36000 s round
// plus 10 s, 36010 s.
constexpr RoundTiming kHourlyTiming = {600, 6, 10};
constexpr RoundTiming kWeeklyTiming = {36000, 1, 10};

}  // namespace

// Any mode other than hourly gets the weekly timing.
RoundTiming roundTiming(int collectMode) { return collectMode == kModeHourly ? kHourlyTiming : kWeeklyTiming; }

uint64_t controlWaitMs(const RoundTiming& timing) {
  const uint64_t marginMs = timing.marginSeconds * 1000u;
  return static_cast<uint64_t>(timing.rounds) * timing.windowSeconds * 1000u +
         com::Clock::withRealFloorMs(marginMs, marginMs);
}

std::vector<com::CollectThreadHandle> launchCollectThreads(const char* startTime,
                                                           const std::vector<com::ComponentInfo>& targets,
                                                           int collectMode) {
  // With start_collection off no worker starts, and the handle list is empty.
  if (!com::gStartCollection) return {};
  return com::startCollectThreads(startTime, targets, collectMode, nullptr, startCollectCmds);
}

int waitCollectThreads(std::vector<com::CollectThreadHandle>& handles, int collectMode) {
  return com::waitCollectThreads(handles, controlWaitMs(roundTiming(collectMode)));
}

}  // namespace watch
