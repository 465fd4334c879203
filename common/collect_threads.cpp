/*
 * Deals the target records round-robin over at most the configured number of detached worker
 * threads. Each worker gets its own CollectThread record, which is never freed and is linked into
 * a process-wide list. The worker stores its thread id, runs the body on the record's param and
 * sets ended. waitCollectThreads polls those flags once a nominal second, clearing finished
 * handles, until none runs or the deadline passes. It then logs each handle still running as an
 * ERROR.
 */
#include "common/collect_threads.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "common/clock.h"
#include "common/config_table.h"
#include "common/log.h"
#include "plat/environment.h"
#include "plat/thread.h"

namespace com {

namespace {

constexpr int kDefaultThreadCount = 5;
constexpr uint64_t kWaitCheckIntervalMs = 1000;

// Every record ever started, held for the life of the process: the records
// are never freed on purpose, and being held from here they are never lost
// either (a leak checker sees them as held, not leaked).
std::atomic<CollectThread*> gStartedWorkers{nullptr};

void keepForTheProcess(CollectThread* worker) {
  worker->startedBefore = gStartedWorkers.load();
  // A lock-free push: on failure compare_exchange_weak reloads startedBefore with the current head
  // and retries, so concurrent pushes are not lost.
  while (!gStartedWorkers.compare_exchange_weak(worker->startedBefore, worker)) {
  }
}

CollectThreadHandle startWorker(CollectThread* worker, CollectThreadBody body) {
  const bool started = plat::startDetachedThread([worker, body] {
    worker->threadId.store(plat::currentThreadId());
    body(&worker->param);
    worker->ended.store(true);
  });
  // A thread that fails to start gives a null handle, which waitCollectThreads skips; its record
  // stays in the kept list.
  return started ? worker : nullptr;
}

std::string handleText(const CollectThread* worker) { return std::to_string(worker->threadId.load()); }

}  // namespace

std::size_t configuredThreadCount() {
  const int count = configValueByKind(kKindThreadCount, kDefaultThreadCount);
  // A zero or negative configured count gives 0; dealTargets then makes no lists, and no worker
  // starts.
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::vector<std::vector<ComponentInfo>> dealTargets(const std::vector<ComponentInfo>& targets,
                                                    std::size_t threadCount) {
  const std::size_t n = std::min(targets.size(), threadCount);
  std::vector<std::vector<ComponentInfo>> lists(n);
  // E.g. 7 targets over 3 threads give lists {0,3,6}, {1,4}, {2,5}; 2 targets over 5 threads give
  // only 2 lists, so no thread starts empty.
  for (std::size_t k = 0; k < targets.size() && n > 0; ++k) lists[k % n].push_back(targets[k]);
  return lists;
}

std::vector<CollectThreadHandle> startCollectThreads(const char* startTime, const std::vector<ComponentInfo>& targets,
                                                     int collectMode, const nlohmann::json& authInfo,
                                                     CollectThreadBody body) {
  std::vector<CollectThreadHandle> handles;
  for (std::vector<ComponentInfo>& list : dealTargets(targets, configuredThreadCount())) {
    auto* worker = new CollectThread;
    worker->param.startTime = startTime;
    worker->param.components = std::move(list);
    worker->param.collectMode = collectMode;
    worker->param.authInfo = authInfo;
    keepForTheProcess(worker);
    handles.push_back(startWorker(worker, body));
  }
  return handles;
}

int waitCollectThreads(std::vector<CollectThreadHandle>& handles, uint64_t waitMs,
                       const CollectThreadCheck& onCheck) {
  const uint64_t deadline = Clock::nowMs() + waitMs;
  for (;;) {
    bool running = false;
    for (CollectThreadHandle& handle : handles) {
      if (handle == nullptr) continue;
      const bool ended = handle->ended.load();
      // onCheck sees every live handle on each pass, including the pass on which it is found
      // ended.
      if (onCheck) onCheck(*handle, ended);
      if (ended) {
        handle = nullptr;
      } else {
        running = true;
      }
    }
    if (!running) return 0;
    // The deadline is looked at only after a sleep, so the wait can overrun waitMs by up to a
    // second, and a waitMs of 0 still waits one interval.
    Clock::sleepMs(kWaitCheckIntervalMs);
    if (Clock::nowMs() >= deadline) break;
  }
  for (const CollectThreadHandle handle : handles) {
    if (handle == nullptr || handle->ended.load()) continue;
    writeLog(kLogError, "collect thread (handle=" + handleText(handle) + ") time-out or abnormally ended.");
  }
  // Returns 0 whether or not threads timed out; a timeout shows only in the log.
  return 0;
}

}  // namespace com
