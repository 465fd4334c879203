#include "watch/collect_threads.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>

#include "common/clock.h"
#include "common/config_table.h"
#include "common/log.h"
#include "plat/environment.h"
#include "watch/collect_worker.h"
#include "watch/watch_args.h"

namespace watch {

namespace {

constexpr int kDefaultThreadCount = 5;
constexpr uint64_t kWaitCheckIntervalMs = 1000;

constexpr RoundTiming kHourlyTiming = {600, 6, 10};
constexpr RoundTiming kWeeklyTiming = {36000, 1, 10};

std::size_t configuredThreadCount() {
  const com::ConfigItem* row = com::findConfigRowByKind(com::kKindThreadCount);
  const int count = row != nullptr ? row->value : kDefaultThreadCount;
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

CollectThreadHandle startWorker(CollectThread* worker) {
  try {
    std::thread([worker] {
      worker->threadId.store(plat::currentThreadId());
      startCollectCmds(&worker->param);
      worker->ended.store(true);
    }).detach();
  } catch (const std::system_error&) {
    // Nothing is logged for a start that failed: the handle stays empty.
    return nullptr;
  }
  return worker;
}

std::string handleText(const CollectThread* worker) { return std::to_string(worker->threadId.load()); }

}  // namespace

RoundTiming roundTiming(int collectMode) { return collectMode == kModeHourly ? kHourlyTiming : kWeeklyTiming; }

uint64_t controlWaitMs(const RoundTiming& timing) {
  const uint64_t marginMs = timing.marginSeconds * 1000u;
  return static_cast<uint64_t>(timing.rounds) * timing.windowSeconds * 1000u +
         com::Clock::withRealFloorMs(marginMs, marginMs);
}

std::vector<std::vector<com::ComponentInfo>> dealTargets(const std::vector<com::ComponentInfo>& targets,
                                                         std::size_t threadCount) {
  const std::size_t n = std::min(targets.size(), threadCount);
  std::vector<std::vector<com::ComponentInfo>> lists(n);
  for (std::size_t k = 0; k < targets.size() && n > 0; ++k) lists[k % n].push_back(targets[k]);
  return lists;
}

std::vector<CollectThreadHandle> launchCollectThreads(const char* startTime,
                                                      const std::vector<com::ComponentInfo>& targets,
                                                      int collectMode) {
  std::vector<CollectThreadHandle> handles;
  if (!com::gStartCollection) return handles;
  for (std::vector<com::ComponentInfo>& list : dealTargets(targets, configuredThreadCount())) {
    auto* worker = new CollectThread;
    worker->param.startTime = startTime;
    worker->param.components = std::move(list);
    worker->param.collectMode = collectMode;
    handles.push_back(startWorker(worker));
  }
  return handles;
}

int waitCollectThreads(std::vector<CollectThreadHandle>& handles, int collectMode) {
  const uint64_t deadline = com::Clock::nowMs() + controlWaitMs(roundTiming(collectMode));
  for (;;) {
    bool running = false;
    for (CollectThreadHandle& handle : handles) {
      if (handle == nullptr) continue;
      if (handle->ended.load()) {
        handle = nullptr;
      } else {
        running = true;
      }
    }
    if (!running) return 0;
    com::Clock::sleepMs(kWaitCheckIntervalMs);
    if (com::Clock::nowMs() >= deadline) break;
  }
  for (const CollectThreadHandle handle : handles) {
    // One that ended during the last pause is not late.
    if (handle == nullptr || handle->ended.load()) continue;
    com::writeLog(com::kLogError, "collect thread (handle=" + handleText(handle) + ") time-out or abnormally ended.");
  }
  return 0;
}

}  // namespace watch
