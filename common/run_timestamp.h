#pragma once
// The run timestamp: "YYYYMMDDhhmm" of the local time at the start of a
// collection run, in every result file name, REST start time and batch
// argument of that run.
#include <cstddef>
#include <string>

#include "plat/clock.h"

namespace com {

constexpr std::size_t kRunTimestampSize = 13;  // 12 digits and the terminating zero

std::string formatRunTimestamp(const plat::LocalTime& time);
// Writes the timestamp of now into the process's run timestamp buffer and
// returns it. The buffer is never freed: workers hold on to it for as long as
// they run, which may be past main's end.
const char* takeRunTimestamp();

}  // namespace com
