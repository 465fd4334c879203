#pragma once
// Waits in real time for started workers to end, however busy the machine:
// for tests of what the workers themselves do, not of the control thread's wait.
#include <chrono>
#include <thread>
#include <vector>

#include "common/collect_threads.h"

namespace qaro_test {

// True once every handle is set and its worker has ended; false after ten minutes.
inline bool allWorkersEnded(const std::vector<com::CollectThreadHandle>& handles) {
  for (int i = 0; i < 600000; ++i) {
    bool ended = true;
    for (const com::CollectThreadHandle handle : handles) ended = ended && handle != nullptr && handle->ended.load();
    if (ended) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace qaro_test
