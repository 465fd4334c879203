#pragma once
// The hand-over of a run's results from temp to curr: the installation's
// batch file runs once per subdirectory of temp (one per managed component).
#include <string>

#include "plat/process.h"

namespace watch {

constexpr const char* kHandOverBatch = "watch_move_temptocurr.BAT";

// "watch_move_temptocurr.BAT" subdirectory startTime.
plat::Command handOverCommand(const std::string& subdir, const std::string& startTime);

// The exit status of the last batch run (earlier failures are logged only);
// without subdirectories, the status of the listing.
int moveTempToCurr(const std::string& startTime);

}  // namespace watch
