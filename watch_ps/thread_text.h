#pragma once
// The calling thread's id as QARO_WATCH_PS's messages show it.
#include <string>

#include "plat/environment.h"

namespace watch_ps {

// " ThreadId = <id>"
inline std::string threadIdText() { return " ThreadId = " + std::to_string(plat::currentThreadId()); }

}  // namespace watch_ps
