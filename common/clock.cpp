/*
 * Nominal time is real monotonic time multiplied by the scale, and nominal waits are divided by it
 * before they reach the operating system. A test fake, when installed, takes over now and sleep
 * entirely. The scale comes from QARO_TIME_SCALE, read once; a non-zero test value overrides it.
 */
#include "common/clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

#include "plat/clock.h"
#include "plat/environment.h"

namespace com {

namespace {

std::atomic<const Clock::Fake*> gFakeClock{nullptr};
std::atomic<double> gTestScale{0.0};

double readScale() {
  std::string text;
  if (!plat::getEnvironment("QARO_TIME_SCALE", text)) return 1.0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Only a whole number text from 1 to 1e6 is used: "2x", "0.5" and NaN (which fails value >= 1)
  // all give 1.
  if (end == text.c_str() || *end != '\0' || !(value >= 1.0) || value > 1e6) return 1.0;
  return value;
}

}  // namespace

double Clock::scale() {
  // A function-local static, so the variable is read once, on the first call.
  static const double value = readScale();
  const double testScale = gTestScale.load();
  return testScale != 0.0 ? testScale : value;
}

uint64_t Clock::nowMs() {
  if (const Fake* fake = gFakeClock.load()) return fake->now();
  return static_cast<uint64_t>(static_cast<double>(plat::monotonicMs()) * scale());
}

uint64_t Clock::realMs(uint64_t nominalMs) {
  if (nominalMs == 0) return 0;
  // E.g. scale 1000 and 500 nominal ms give 0.5, truncated to 0 and raised to 1, so a short
  // non-zero wait still sleeps.
  const auto real = static_cast<uint64_t>(static_cast<double>(nominalMs) / scale());
  return real == 0 ? 1 : real;
}

uint64_t Clock::withRealFloorMs(uint64_t nominalMs, uint64_t floorRealMs) {
  // E.g. a 2000 ms real floor at scale 10 is 20000 nominal ms, so a nominal 5000 becomes 20000; at
  // scale 1 the floor alone decides only when it is longer.
  const auto floorNominal = static_cast<uint64_t>(std::ceil(static_cast<double>(floorRealMs) * scale()));
  return std::max(nominalMs, floorNominal);
}

void Clock::sleepMs(uint64_t nominalMs) {
  if (const Fake* fake = gFakeClock.load()) {
    fake->sleep(nominalMs);
    return;
  }
  plat::sleepMs(realMs(nominalMs));
}

void Clock::setFakeForTest(const Fake* fake) { gFakeClock.store(fake); }

void Clock::setScaleForTest(double scale) { gTestScale.store(scale); }

}  // namespace com
