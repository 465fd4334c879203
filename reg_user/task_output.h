#pragma once
// Reading SCHTASKS's answers. A Japanese-language Windows writes them in
// code page 932, so the markers are searched for as those bytes; on a
// Windows that writes another language no marker ever occurs.
#include <string>

namespace reg_user {

// "エラー:" in code page 932: SCHTASKS reports an error.
constexpr const char kErrorMarker[] = "\x83\x47\x83\x89\x81\x5B\x3A";
// "警告:" in code page 932: SCHTASKS reports a warning.
constexpr const char kWarningMarker[] = "\x8C\x78\x8D\x90\x3A";
// "開始時刻:" in code page 932: the label of the start-time line of the
// detailed task listing.
constexpr const char kStartTimeMarker[] = "\x8A\x4A\x8E\x6E\x8E\x9E\x8D\x8F\x3A";

bool holdsMarker(const std::string& output, const char* marker);

// Finds the start time in the detailed listing (lines end in LF): the first
// line holding the start-time label, without every copy of the label and
// every blank. Returns 0 with startTime set, or 1 when there is no such line
// or what is left is not a time of day (digit groups joined by single
// colons, as "3:00:00"): anything else would only be refused by the create
// step after the account had already been changed.
int extractStartTime(const std::string& output, std::string& startTime);

}  // namespace reg_user
