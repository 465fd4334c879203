/*
 * Runs one collector worker. It first checks the ESXi setting of every target and stops when none
 * is managed. Otherwise it runs the mode's rounds: each round requests collections from every
 * target, then polls each target and fetches finished jobs until all are done or the round's
 * window ends. Hourly rounds always run to their deadline; a weekly round returns once every
 * target is done. After the last hourly round the check batch runs for each target.
 */
#include "watch/collect_worker.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/collect_jobs.h"
#include "common/config_table.h"
#include "common/esxi_setting.h"
#include "common/log.h"
#include "plat/environment.h"
#include "watch/check_batch.h"
#include "watch/collect_threads.h"
#include "watch/model_name.h"
#include "watch/watch_args.h"

namespace watch {

namespace {

constexpr uint64_t kPauseMs = 1000;
constexpr const char* kFunction = "startCollectCmds";
constexpr const char* kConfigSystemKey = "config_system";

std::string threadTag() { return std::string(kFunction) + " ThreadId = " + std::to_string(plat::currentThreadId()); }

// The config_system switch of the live table; on when no row carries it.
bool modelInfoWanted(std::size_t target) {
  const com::ConfigItem* row = com::findConfigRowByKey(kConfigSystemKey);
  if (row == nullptr) {
    com::writeLog(com::kLogWarn, std::string("Property Name Not Found!! prop_name = ") + kConfigSystemKey);
    // The index logged is the target's position in the worker's list.
    com::writeLog(com::kLogWarn, "config_system value get NG i=" + std::to_string(target));
    return true;
  }
  return row->value == 1;
}

void requestPhase(com::CollectThreadParam& param, int round) {
  for (std::size_t j = 0; j < param.components.size(); ++j) {
    com::ComponentInfo& target = param.components[j];
    // Targets at or below kGroupNone are skipped here and count as done in pollingPass.
    if (target.group <= com::kGroupNone) continue;
    // The model name is read only in weekly mode with config_system on; a failure is logged, and
    // the collection request is still made.
    if (param.collectMode == kModeWeekly && modelInfoWanted(j) &&
        getModelName(target, param.startTime) != 0) {
      com::writeLog(com::kLogWarn, "getModelName() result NG!! i = " + std::to_string(j) +
                                       " ipaddr = " + target.ipAddr + " guid = " + target.guid);
    }
    com::requestCollectCmds(target, param.collectMode, round);
  }
}

// One polling pass: every target not yet done is polled and its finished
// jobs fetched; a target with nothing left to poll is done for this round.
void pollingPass(com::CollectThreadParam& param, std::vector<int>& done) {
  for (std::size_t j = 0; j < param.components.size(); ++j) {
    com::ComponentInfo& target = param.components[j];
    // A done flag is never cleared within a round, and unmanaged targets count as done at once, so
    // all_of can become true.
    if (target.group <= com::kGroupNone || done[j] == 1) {
      done[j] = 1;
    } else if (com::statusCollectCmds(target) != 0) {
      com::responseCollectCmds(target, param.startTime);
    } else {
      done[j] = 1;
    }
    // The one-second pause follows every target, done or not, so one pass over n targets takes at
    // least n seconds.
    com::Clock::sleepMs(kPauseMs);
  }
}

// The pause between passes. It ends just past the deadline when that comes
// sooner, so that six hourly rounds end at the hour and the control
// thread's margin is left for the check batch.
void pauseBeforeNextPass(uint64_t deadline) {
  const uint64_t now = com::Clock::nowMs();
  // With the deadline 300 ms ahead, the sleep lasts 301 ms and wakes 1 ms past it. With 5000 ms
  // ahead, the sleep is capped at 1000 ms. Once past the deadline, untilPast is 0 and the max
  // still sleeps 1 ms.
  const uint64_t untilPast = now <= deadline ? deadline - now + 1 : 0;
  com::Clock::sleepMs(std::min(kPauseMs, std::max<uint64_t>(untilPast, 1)));
}

void runRound(com::CollectThreadParam& param, const RoundTiming& timing, int round) {
  const uint64_t t0 = com::Clock::nowMs();
  requestPhase(param, round);
  // The deadline counts from before the request phase, so time spent requesting comes out of the
  // window.
  const uint64_t deadline = t0 + timing.windowSeconds * 1000u;
  std::vector<int> done(param.components.size(), 0);
  bool polling = true;
  for (;;) {
    if (polling) {
      pollingPass(param, done);
      // Once every target is done, polling stops. An hourly round keeps pausing until its
      // deadline, so each round keeps its fixed length, while a weekly round returns at once.
      if (std::all_of(done.begin(), done.end(), [](int flag) { return flag == 1; })) {
        polling = false;
        const char* what = param.collectMode == kModeHourly ? " Hourly Collect No processes running. cnt = "
                                                             : " Weekly Collect No processes running. cnt = ";
        com::writeLog(com::kLogInfo, threadTag() + what + std::to_string(round) + " collect_num = " +
                                         std::to_string(timing.rounds) + " collect_wait = " +
                                         std::to_string(timing.windowSeconds));
        if (param.collectMode != kModeHourly) return;
      }
    }
    pauseBeforeNextPass(deadline);
    // The deadline is checked only after a pause, so a long polling pass can run past it before
    // the round ends.
    if (com::Clock::nowMs() > deadline) return;
  }
}

}  // namespace

void startCollectCmds(com::CollectThreadParam* param) {
  com::writeLog(com::kLogInfo, threadTag() + " Thread Start.");
  if (param == nullptr) {
    com::writeLog(com::kLogWarn, std::string(kFunction) + " Parameter is NULL.");
    return;
  }
  bool anyManaged = false;
  for (com::ComponentInfo& target : param->components) {
    // There is no early exit, so checkEsxiSetting runs on every target.
    if (com::checkEsxiSetting(target) == 1) anyManaged = true;
  }
  if (!anyManaged) {
    com::writeLog(com::kLogWarn, "No valid IPaddress in this thread.");
    return;
  }
  const RoundTiming timing = roundTiming(param->collectMode);
  for (int round = 1; round <= timing.rounds; ++round) runRound(*param, timing, round);
  // Only hourly runs end with the check batch.
  if (param->collectMode == kModeHourly) checkLogFiles(param->components, param->startTime);
  com::writeLog(com::kLogInfo, threadTag() + " Thread End.");
}

}  // namespace watch
