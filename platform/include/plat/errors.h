#pragma once
// Windows error codes are the common currency of the platform layer: the
// POSIX stand-ins map errno onto these, so callers judge one set of values.
#include <cstdint>

namespace plat {

constexpr int kSuccess = 0;
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorNoMoreFiles = 18;
constexpr int kErrorSharingViolation = 32;
constexpr int kErrorFileExists = 80;
constexpr int kErrorInvalidParameter = 87;
constexpr int kErrorDiskFull = 112;
constexpr int kErrorDirNotEmpty = 145;
constexpr int kErrorAlreadyExists = 183;
constexpr int kErrorNoMoreItems = 259;
constexpr int kErrorShutdownInProgress = 1115;

constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// The errno-to-Windows mapping of the POSIX stand-ins (identity on Windows,
// where the codes are already the system's).
int errorFromErrno(int err);

}  // namespace plat
