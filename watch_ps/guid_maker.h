#pragma once
// A new program identity, made by PowerShell.
#include <string>

namespace watch_ps {

// 0 with a new GUID in 8-4-4-4-12 form; 1 when none was made.
int createProgramGuid(std::string& guid);

}  // namespace watch_ps
