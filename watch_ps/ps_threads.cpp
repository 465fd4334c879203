#include "watch_ps/ps_threads.h"

#include <cstdint>
#include <string>

#include "common/clock.h"
#include "common/config_table.h"
#include "common/log.h"
#include "watch_ps/cmd_timeouts.h"
#include "watch_ps/collect_phases.h"
#include "watch_ps/func_log.h"
#include "watch_ps/thread_text.h"

namespace watch_ps {

namespace {

constexpr int kDefaultWatchPsTimeout = 36000;
// The workers' own commands end at their time-outs; the wait gives them this
// much longer.
constexpr uint64_t kDeadlineMarginSeconds = 10;
// What a test without waiting tells of a thread.
constexpr const char* kThreadEnded = "0";
constexpr const char* kThreadRunning = "258";

}  // namespace

void startCollectThread(std::vector<com::CollectThreadHandle>& handles, const char* startTime,
                        const std::vector<com::ComponentInfo>& components, const nlohmann::json& authInfo,
                        int collectMode) {
  const char* const kFunction = "startCollectThread";
  writeFuncLog(com::kLogTrace, kFunction, " collectMode = " + std::to_string(collectMode) + " start.");
  handles.clear();
  setCmdTimeoutsFromConfig();
  writeFuncLog(com::kLogDebug, kFunction, "  gCmdTimeout_PowerCLI = [" + std::to_string(gCmdTimeout_PowerCLI) + "]");
  writeFuncLog(com::kLogDebug, kFunction,
               "  gCmdTimeout_PowerShell = [" + std::to_string(gCmdTimeout_PowerShell) + "]");
  std::vector<com::ComponentInfo> collected;
  for (const com::ComponentInfo& component : components) {
    if (component.isAuthenticated != 0) collected.push_back(component);
  }
  handles = com::startCollectThreads(startTime, collected, collectMode, authInfo, startEsxiCollectCmds);
}

int waitPsCollectThread(std::vector<com::CollectThreadHandle>& handles) {
  static constexpr const char* kFunction = "waitPsCollectThread";
  writeStartLog(kFunction);
  const auto limit = static_cast<uint64_t>(com::configValueByKind(com::kKindWatchPsTimeout, kDefaultWatchPsTimeout));
  // The margin beyond the limit holds process starts that a scaled clock does
  // not shorten: it lasts its own length in real time at any scale.
  const uint64_t marginMs = kDeadlineMarginSeconds * 1000u;
  const uint64_t waitMs = limit * 1000u + com::Clock::withRealFloorMs(marginMs, marginMs);
  com::waitCollectThreads(handles, waitMs, [](const com::CollectThread&, bool ended) {
    writeFuncLog(com::kLogDebug, kFunction,
                 threadIdText() + " procStatus = " + (ended ? kThreadEnded : kThreadRunning));
  });
  writeEndLog(kFunction);
  return 0;
}

}  // namespace watch_ps
