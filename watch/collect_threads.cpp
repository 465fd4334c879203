#include "watch/collect_threads.h"

#include "common/config_table.h"
#include "watch/collect_worker.h"
#include "watch/watch_args.h"

namespace watch {

namespace {

constexpr RoundTiming kHourlyTiming = {600, 6, 3610};
constexpr RoundTiming kWeeklyTiming = {36000, 1, 36010};

}  // namespace

RoundTiming roundTiming(int collectMode) { return collectMode == kModeHourly ? kHourlyTiming : kWeeklyTiming; }

std::vector<com::CollectThreadHandle> launchCollectThreads(const char* startTime,
                                                           const std::vector<com::ComponentInfo>& targets,
                                                           int collectMode) {
  if (!com::gStartCollection) return {};
  return com::startCollectThreads(startTime, targets, collectMode, nullptr, startCollectCmds);
}

int waitCollectThreads(std::vector<com::CollectThreadHandle>& handles, int collectMode) {
  return com::waitCollectThreads(handles, roundTiming(collectMode).deadlineSeconds);
}

}  // namespace watch
