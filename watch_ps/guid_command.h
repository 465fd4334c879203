#pragma once
// The PowerShell step that makes a new program identity.
#include <string>

namespace watch_ps {

// Prints a new GUID.
constexpr const char* kNewGuidScript = "[Guid]::NewGuid().toString() ";

// Runs the script once, its work files in temp, bounded by timeoutSeconds
// (max_timeout_ps): a PowerShell that hangs is ended with its tree and the
// step fails. Returns what the bounded run returns (the exit status, or -1),
// its standard output alone appended to output (CR LF as LF): whatever
// PowerShell writes on its error stream (a first start's progress records,
// say) is no part of the identity.
int runNewGuidCommand(int timeoutSeconds, std::string& output);

}  // namespace watch_ps
