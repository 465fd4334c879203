#pragma once
// The worker threads of the collectors (QARO_WATCH, QARO_WATCH_PS): the
// record each worker is given, the deal of the records over the workers, the
// detached start, and the control thread's wait with a deadline after which
// the workers still running are left to run.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/rest_records.h"

namespace com {

// What one worker works on: its own copies, which it may complete.
struct CollectThreadParam {
  const char* startTime = nullptr;  // the run timestamp; lives until the process ends
  std::vector<ComponentInfo> components;
  int collectMode = 0;
  nlohmann::json authInfo;  // QARO_WATCH_PS: a copy of the credential document; null in QARO_WATCH
};

// One started worker. Allocated by the control thread and never freed: the
// worker may still be reading its parameters after the control thread has
// stopped waiting for it, up to the end of the process.
struct CollectThread {
  CollectThreadParam param;
  std::atomic<bool> ended{false};
  std::atomic<unsigned long> threadId{0};
  CollectThread* startedBefore = nullptr;  // the list of every record started, newest first
};
// nullptr stands for a worker that could not be started.
using CollectThreadHandle = CollectThread*;
using CollectThreadBody = void (*)(CollectThreadParam* param);

// thread_count of the live table (its first row of that setter kind), 5
// when the table has none.
std::size_t configuredThreadCount();

// Target k goes to list k mod n, keeping the order within each list; n is the
// smaller of the target count and threadCount.
std::vector<std::vector<ComponentInfo>> dealTargets(const std::vector<ComponentInfo>& targets,
                                                    std::size_t threadCount);

// Deals the targets over configuredThreadCount() workers and starts one
// detached worker running body per list, each with its own record holding
// the timestamp, the list, the mode and a copy of authInfo. A start that
// fails leaves nullptr in its place, without a message.
std::vector<CollectThreadHandle> startCollectThreads(const char* startTime, const std::vector<ComponentInfo>& targets,
                                                     int collectMode, const nlohmann::json& authInfo,
                                                     CollectThreadBody body);

// Called for every worker still held, at each check: ended or not.
using CollectThreadCheck = std::function<void(const CollectThread& worker, bool ended)>;

// Checks the workers at once and then once a (nominal) second until all have
// ended or waitMs (nominal milliseconds) have passed; ended workers' handles are cleared.
// At the deadline every worker still running gets an ERROR line and is left
// to run (one that ended during the last pause is not late). Returns 0.
int waitCollectThreads(std::vector<CollectThreadHandle>& handles, uint64_t waitMs,
                       const CollectThreadCheck& onCheck = nullptr);

}  // namespace com
