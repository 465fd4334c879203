#pragma once
// Staged result files that a killed run left behind. A result file is first
// written whole to ".staging\.qaro-<pid>-<count>-<name>" and then renamed
// into place (plat::writeFileWhole); a run killed in between leaves its
// staged copy there, up to the size of the largest answer, and nothing else
// would ever remove it. Each run that writes a result file removes those
// older than an hour first. No run lasts that long (its exchange ends at a
// deadline of minutes), but the wall clock can be stepped forward while one
// writes, making its copy look old: a copy whose writer (the pid in its name)
// still runs is therefore kept whatever its age, or that run's rename would
// fail and its result be lost. A reused pid only keeps a dead run's copy
// until that process ends.
// Only staged result files count, told by the name the writer gives them
// ("<name>" of a result file ends in "_esxi.log"): the staged credential file
// and program identity belong to their own programs' recovery, which alone
// decides about them. A file staged in its result folder, where ".staging"
// could not be used, is left alone.
#include <cstdint>
#include <string>

namespace rest {

constexpr int64_t kStaleStagingAgeNs = int64_t{3600} * 1000000000;

// ".qaro-<digits>-<digits>-<anything>_esxi.log".
bool isStagedResultName(const std::string& name);

// Removes the staged result files in ".staging" whose modification time lies
// more than kStaleStagingAgeNs before nowNs (plat::unixTimeNs) and whose
// writer no longer runs. Returns how many were removed; one that cannot be
// removed is left for a later run.
int removeStaleStagedResults(int64_t nowNs);

}  // namespace rest
