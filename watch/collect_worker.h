#pragma once
// The body of one collector worker thread: the settings check of its
// targets, the timed collection rounds (requests, polls, result fetches) and,
// after an hourly run's last round, the per-target check batch.
#include "common/collect_threads.h"

namespace watch {

void startCollectCmds(com::CollectThreadParam* param);

}  // namespace watch
