#pragma once
// How QARO_WATCH_PS tells that PowerShell failed: its exit code is never
// looked at; the text it printed holds an error record instead.
#include <string>

namespace watch_ps {

// True when PowerShell printed an error record: the text holds
// "FullyQualifiedErrorId".
inline bool checkPowerShellErr(const std::string& text) {
  return text.find("FullyQualifiedErrorId") != std::string::npos;
}

}  // namespace watch_ps
