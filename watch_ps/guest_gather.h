#pragma once
// The guest's side of a collection: is an archive that an earlier run failed
// to collect still waiting in the guest, and the gather that builds a new
// one there. The install path is the guest's QARO_WATCH_PATH, ending in '\\';
// it reaches the scripts only as a literal.
#include <nlohmann/json.hpp>
#include <string>

#include "common/rest_records.h"

namespace watch_ps {

constexpr const char* kLeftoverBlock = "{ Test-Path %pattern%} ";
constexpr const char* kGatherBlock =
    "{ Set-Location %path%;$proc = Start-Process %program% -PassThru -Wait -NoNewWindow; write-host $proc.ExitCode} ";
constexpr const char* kArchiveNameBlock = "{ (Get-ChildItem %pattern%).name } ";
constexpr const char* kArchiveSizeBlock = "{ (Get-ChildItem %file%).length } ";
constexpr const char* kGatherProgram = "QARO_WATCH_GATHER.exe";

// With the guest's failed marker, asks the guest whether its report folder
// holds an archive: leftover true when it answers True (any case). Without
// the marker nothing is asked. 0 when the check ran; else the failed run's
// status (1 for a PowerShell error).
int rmtChkUncollectedLogFile(const com::ComponentInfo& host, const std::string& guestGuid,
                             const std::string& installPath, const nlohmann::json& entry, bool& leftover);

// Runs the guest's gather program once (no retry: a run past max_timeout_ps
// is ended, not started again); it must print 0. Then the archive in the
// guest's report folder must have a name the console's code page could show
// (see unshown_answer.h) and a size above 0 that fits a 32-bit int (two
// archives name no one file and fail). 0 when a new archive is ready;
// otherwise non-zero, with the failed marker written.
int rmtExecGather(const com::ComponentInfo& host, const std::string& guestGuid, const std::string& installPath,
                  const nlohmann::json& entry);

// The size the guest printed, read as a C runtime's strtol into a 32-bit int
// (leading blanks and a sign allowed, digits up to the first other
// character). False, with the reason, when no digit starts it or the value
// does not fit.
bool parseArchiveSize(const std::string& text, int& value, std::string& reason);

}  // namespace watch_ps
