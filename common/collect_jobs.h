#pragma once
// The collection job steps of QARO_WATCH's workers: start the jobs of the
// enabled items for a record, poll them, and have the REST client write the
// results of the finished ones; and the single result-writing REST step.
#include <string>

#include "common/rest_records.h"

namespace com {

// Requests every switched-on item of the live table whose collection class is
// collectClass (1 hourly, 3 weekly) and whose target is the record's group,
// and appends one REQUESTED job per accepted request, marked with round.
// Consecutive BMC requests are 5 seconds apart. A semaphore that cannot be
// had ends the step.
void requestCollectCmds(ComponentInfo& component, int collectClass, int round);

// Polls every REQUESTED job of the record once. 1 when there was one to poll,
// else 0; 0 also when the semaphore could not be had (polling ends).
int statusCollectCmds(ComponentInfo& component);

// Runs the "_result" kind of every COMPLETED job, which writes the result file
// named from the kind, startTime and the job's own round, and marks the job
// RESPONDED whatever the client's exit status.
void responseCollectCmds(ComponentInfo& component, const std::string& startTime);

// Runs one result-writing kind through the command interpreter: kind, guid,
// extra (only when not empty), startTime and the count "1". The caller holds
// the record's semaphore.
void execRestCmd(const std::string& kind, const std::string& guid, const std::string& startTime,
                 const std::string& extra);

}  // namespace com
