/*
 * Performs two local WinRM setup steps behind one process-wide mutex: making sure the service
 * runs, enabling remoting when it does not, and appending a guest address to TrustedHosts. Each
 * step runs PowerShell scripts through runCommand, which bounds them by gCmdTimeout_PowerShell and
 * collects output then errors. A PowerShell error found in that text counts as failure.
 */
#include "watch_ps/winrm_operation.h"

#include <mutex>

#include "common/bounded_run.h"
#include "common/log.h"
#include "common/ps_script.h"
#include "watch_ps/cmd_timeouts.h"
#include "watch_ps/func_log.h"
#include "watch_ps/powershell_error.h"
#include "watch_ps/thread_text.h"

namespace watch_ps {

namespace {

constexpr const char* kFunction = "winRmOperation";

std::mutex& winRmMutex() {
  // The mutex is allocated once and never freed, so it is still usable during static destruction.
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Runs the script once; false (ERROR line) when it cannot start, fails or
// does not end in time. output receives standard output, then the error
// stream's text.
bool runCommand(const com::PsScript& script, std::string& output) {
  com::ChildCommand command;
  const bool built = script.toCommand(command);
  writeFuncLog(com::kLogDebug, kFunction, threadIdText() + " strCmd = " + script.shownScript());
  if (!built ||
      com::runBoundedCommand(command, "temp", gCmdTimeout_PowerShell, com::PsStreams::kOutputThenErrors, output) != 0) {
    writeFuncLog(com::kLogError, kFunction, "  strCmd : " + script.shownScript());
    return false;
  }
  writeFuncLog(com::kLogDebug, kFunction, threadIdText() + " strCmdResult = " + output);
  return true;
}

int ensureServiceRuns() {
  std::string state;
  if (!runCommand(com::PsScript(kWinRmStateScript), state)) return 1;
  // Any occurrence of "Running" in the format-list text counts as running; otherwise remoting is
  // enabled.
  if (state.find("Running") != std::string::npos) return 0;
  std::string enabled;
  if (!runCommand(com::PsScript(kWinRmEnableScript), enabled)) return 1;
  if (checkPowerShellErr(enabled)) {
    writeFuncLog(com::kLogWarn, kFunction, "  No Running. strCmdResult : " + enabled);
    return 1;
  }
  return 0;
}

int addTrustedHost(const std::string& ipadrs) {
  if (ipadrs.empty()) {
    writeFuncLog(com::kLogError, kFunction, threadIdText() + " Parameter Error IPAddress. ipadrs = " + ipadrs);
    return 1;
  }
  std::string output;
  // -Concatenate makes Set-Item add the address to the existing TrustedHosts list rather than
  // overwrite it.
  if (!runCommand(com::PsScript(kTrustedHostScript).literal("%address%", ipadrs), output)) return 1;
  if (checkPowerShellErr(output)) {
    writeFuncLog(com::kLogWarn, kFunction, "  Ip address regist error. strCmdResult : " + output);
    return 1;
  }
  return 0;
}

}  // namespace

int winRmOperation(int mode, const std::string& ipadrs) {
  const std::string call = threadIdText() + " mode = " + std::to_string(mode) + ", ipadrs = " + ipadrs;
  writeFuncLog(com::kLogTrace, kFunction, call);
  // Stays 1 for an unknown mode.
  int result = 1;
  {
    // The lock covers the whole dispatch, so a service check and a trusted-hosts addition also
    // never overlap.
    std::lock_guard<std::mutex> lock(winRmMutex());
    switch (mode) {
      case kWinRmService:
        result = ensureServiceRuns();
        break;
      case kWinRmTrustedHost:
        result = addTrustedHost(ipadrs);
        break;
      default:
        writeFuncLog(com::kLogError, kFunction,
                     threadIdText() + " Parameter Error Mode. mode = " + std::to_string(mode));
        break;
    }
  }
  writeFuncLog(com::kLogTrace, kFunction, call + " end.");
  return result;
}

}  // namespace watch_ps
