/*
 * Installs a fake clock whose time is a shared counter that only sleeps advance. A sleep that
 * would reach a gate's moment first polls that gate in real time. The constructor zeroes time,
 * clears the gates and installs the clock, and gate() may add gates at any point. Gates are never
 * removed, so every later sleep past a gate's moment asks it again.
 */
#include "support/gated_clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.h"

namespace qaro_test {

namespace {

struct Gate {
  uint64_t atMs;
  std::function<bool()> open;
};

std::atomic<uint64_t> gVirtualMs{0};
std::mutex gGatesMutex;
std::vector<Gate> gGates;

uint64_t virtualNow() { return gVirtualMs.load(); }

void gatedSleep(uint64_t ms) {
  const uint64_t end = gVirtualMs.load() + ms;
  std::vector<Gate> gates;
  {
    std::lock_guard<std::mutex> lock(gGatesMutex);
    // The gates are copied under the lock, so a test can add gates while a sleep polls, and open()
    // runs without the lock held.
    gates = gGates;
  }
  for (const Gate& gate : gates) {
    // At virtual 900, a 200 ms sleep ends at 1100: it waits on gates at 1000 or 1100 but not on
    // one at 1200.
    if (end < gate.atMs) continue;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!gate.open()) {
      if (std::chrono::steady_clock::now() > limit) {
        ADD_FAILURE() << "a gate of the clock stayed shut at " << gate.atMs << " ms";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  gVirtualMs += ms;
}

const com::Clock::Fake kGatedClock{virtualNow, gatedSleep};

}  // namespace

GatedClock::GatedClock() {
  gVirtualMs = 0;
  {
    std::lock_guard<std::mutex> lock(gGatesMutex);
    gGates.clear();
  }
  com::Clock::setFakeForTest(&kGatedClock);
}

GatedClock::~GatedClock() {
  com::Clock::setFakeForTest(nullptr);
  std::lock_guard<std::mutex> lock(gGatesMutex);
  gGates.clear();
}

void GatedClock::gate(uint64_t atMs, std::function<bool()> open) {
  std::lock_guard<std::mutex> lock(gGatesMutex);
  gGates.push_back(Gate{atMs, std::move(open)});
}

uint64_t GatedClock::nowMs() const { return gVirtualMs.load(); }

}  // namespace qaro_test
