#pragma once
// The installation's batch files that fill and compress a server's report
// folder. Each gets plain words only (checked here before anything runs), so
// the command interpreter passes them on as they are.
#include <string>

#include "common/rest_records.h"
#include "plat/process.h"

namespace gather {

constexpr const char* kMoveCurrBatch = "watch_move_currtorepo.BAT";
constexpr const char* kExecLogMoveBatch = "watch_exelog_move.BAT";
constexpr const char* kReportZipBatch = "watch_make_reportzip.BAT";

// watch_move_currtorepo.BAT kind address guid
plat::Command moveCurrCommand(const com::ComponentInfo& target);
// watch_exelog_move.BAT timestamp address
plat::Command execLogMoveCommand(const std::string& startTime, const std::string& ipAddr);
// watch_make_reportzip.BAT timestamp kind address
plat::Command reportZipCommand(const std::string& startTime, const com::ComponentInfo& target);

// Each returns the batch file's exit status, or 1 when a word was refused
// (nothing runs). moveCurrToReport and makeReportZip log a failure;
// moveExecLogToReport runs while the run log is closed and logs nothing.
int moveCurrToReport(const com::ComponentInfo& target);
int moveExecLogToReport(const std::string& startTime, const std::string& ipAddr);
int makeReportZip(const std::string& startTime, const com::ComponentInfo& target);

}  // namespace gather
