#pragma once
// The collector's subdirectories of curr and temp, one level at a time.
#include <string>

namespace watch_ps {

// 0 when path names a directory, 1 when it names something else, -1 when
// it cannot be looked at (missing).
int isDirExist(const std::string& path);
// 0 when the directory exists or was made (one level: a missing parent is
// not made); -1 otherwise, with the system's code in an ERROR line.
int makeDir(const std::string& path);

}  // namespace watch_ps
