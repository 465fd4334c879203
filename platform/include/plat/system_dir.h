#pragma once
// Where the system's own programs live. A program that hands a secret to one
// of them (SCHTASKS receives an administrator's password) names it by its
// full path there, never by a bare name that the working directory or PATH
// could answer with a planted program.
// Windows: the system directory (GetSystemDirectoryW).
// POSIX: there is no such directory; the directory named by QARO_SYSTEM_DIR
// stands in for it (the tests keep their stand-ins of system programs there).
#include <string>

namespace plat {

// False when the directory is unknown (POSIX: QARO_SYSTEM_DIR unset or empty).
bool systemDirectory(std::string& directory);

}  // namespace plat
