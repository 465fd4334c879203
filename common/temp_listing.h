#pragma once
// The subdirectories of temp (one per managed component or host guid), as
// QARO_WATCH's pruning and hand-over and QARO_WATCH_PS's guest work-folder
// removal walk them.
#include <string>
#include <vector>

namespace com {

constexpr const char* kTempDir = "temp";

// 0, or the directory-search error (ERROR line). Unlike the pruned trees of
// curr and rawdata, a temp that does not exist is an error (3, path not
// found): it belongs to every installation, and the results of a run are
// handed over from there, so an installation without it is reported in the
// run's status instead of being passed over as empty.
int listTempSubdirs(std::vector<std::string>& names);

}  // namespace com
