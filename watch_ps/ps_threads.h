#pragma once
// The control thread's side of a QARO_WATCH_PS phase: the workers' start
// over the collected hosts, and the wait for them with the deadline
// max_timeout_watch_ps plus ten seconds.
#include <vector>

#include <nlohmann/json.hpp>

#include "common/collect_threads.h"
#include "common/rest_records.h"

namespace watch_ps {

// Sets the command time-outs (cmd_timeouts.h), then deals the records whose isAuthenticated is set over
// at most thread_count workers of the phase collectMode, each with a copy of
// authInfo. handles is cleared first; a worker that could not be started
// leaves nullptr.
void startCollectThread(std::vector<com::CollectThreadHandle>& handles, const char* startTime,
                        const std::vector<com::ComponentInfo>& components, const nlohmann::json& authInfo,
                        int collectMode);

// Checks the workers once a (nominal) second, logging each one's state, until
// all have ended or max_timeout_watch_ps + 10 seconds have passed; those
// still running are logged and left to run. Returns 0.
int waitPsCollectThread(std::vector<com::CollectThreadHandle>& handles);

}  // namespace watch_ps
