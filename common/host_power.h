#pragma once
// The power state of a managed server, for the per-server check batch.
#include <string>

#include "common/rest_records.h"

namespace com {

constexpr const char* kPowerStateUnknown = "Unknown";

// Runs "info-log-power" for the record's guid (no semaphore) and reads the
// answer's "powerState". 0 when a power state was read (an empty one too),
// 1 when the answer gives none, or the client's non-zero exit status.
// powerState is "Unknown" unless one was read.
int getHostPowerInfo(const ComponentInfo& component, std::string& powerState);

}  // namespace com
