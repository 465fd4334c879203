#pragma once
// The weekly hardware identity of a target: the primary FRU's record for an
// address managed as a component's second BMC, the model-name record for
// every other managed address. The REST client writes either into the
// target guid's subdirectory of curr.
#include <string>

#include "common/rest_records.h"

namespace watch {

// 0 when the final REST step was started (its own outcome is only logged by
// the step), 1 on every failure (WARN lines).
int getModelName(com::ComponentInfo component, const std::string& startTime);

// The "fruid=<n>" query word of the primary FRU in an info-fru-list answer,
// or false after the WARN lines of the reason (not the final one).
bool findPrimaryFruQuery(const std::string& answer, std::string& query);

}  // namespace watch
