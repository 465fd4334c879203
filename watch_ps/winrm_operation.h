#pragma once
// This machine's side of PowerShell remoting: the local WinRM service must
// run, and a guest's address must be among the WinRM client's trusted hosts.
// Both stay as set after the run: an address is never taken off the list and
// remoting is never disabled again.
#include <string>

namespace watch_ps {

enum : int {
  kWinRmService = 1,      // make sure the local WinRM service runs
  kWinRmTrustedHost = 2,  // add ipadrs to the trusted hosts
};

constexpr const char* kWinRmStateScript = "Get-Service -Name WinRM | format-list";
constexpr const char* kWinRmEnableScript = "Enable-PSRemoting -force";
constexpr const char* kTrustedHostScript =
    "Set-Item WSMan:\\localhost\\Client\\TrustedHosts -Force -Concatenate -Value %address%";

// 0 success, 1 failure (any other mode, an empty address, a command that
// fails, does not end within max_timeout_ps or reports a PowerShell error
// on its standard output or error). Each command runs once, bounded, with
// its whole process tree ended at the time-out. Calls are serialised within
// the process: the trusted-hosts list is read and written back whole, so
// two additions at once would lose one.
int winRmOperation(int mode, const std::string& ipadrs);

}  // namespace watch_ps
