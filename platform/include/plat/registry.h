#pragma once
// Reads of HKLM by the literal key path, which already holds the 32-bit node
// ("SOFTWARE\\Wow6432Node\\..."), so no view flag is added.
// Windows: RegOpenKeyExA/RegQueryValueExA/RegEnumKeyExA.
// POSIX: a REGEDIT4-syntax text file named by QARO_REGISTRY_FILE, key paths
// compared case-insensitively; a missing file reads as an empty registry.
// Every function returns 0 or the system's error code (2 key or value missing,
// 259 no more items).
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

int regReadDword(const std::string& keyPath, const std::string& valueName, uint32_t& value);
int regReadString(const std::string& keyPath, const std::string& valueName, std::string& value);
// Opens the key and lists the names of its direct subkeys in the registry's order.
int regEnumSubkeys(const std::string& keyPath, std::vector<std::string>& names);

// Makes the keys of a .reg file readable by the calls above, for tests and
// the demo. Windows: imports it into the registry with "regedit /S" (a file of
// [-key] sections removes keys again). POSIX: QARO_REGISTRY_FILE names it, so
// it replaces what an earlier file described.
int regImportFile(const std::string& regFilePath);

}  // namespace plat
