// errno mapped onto the Windows codes that the callers judge, so a caller
// compares one set of values on both builds.
#include "plat/errors.h"

#include <cerrno>

namespace plat {
namespace {

struct ErrnoMapping {
  int err;
  int windowsCode;
};

// EEXIST maps to 183, what CreateDirectory and MoveFileEx report; a file
// service that creates files exclusively reports 80 itself, as CreateFile does.
// ENOENT is "file not found": only the caller knows whether the missing part
// was the parent directory (3).
constexpr ErrnoMapping kErrnoTable[] = {
    {0, kSuccess},
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},
    {EROFS, 19},          // ERROR_WRITE_PROTECT
    {EMFILE, 4},          // ERROR_TOO_MANY_OPEN_FILES
    {ENFILE, 4},
    {ENOMEM, 8},          // ERROR_NOT_ENOUGH_MEMORY
    {EXDEV, 17},          // ERROR_NOT_SAME_DEVICE
    {EBUSY, kErrorSharingViolation},
    {ETXTBSY, kErrorSharingViolation},
    {EEXIST, kErrorAlreadyExists},
    {EINVAL, kErrorInvalidParameter},
    {ENOSPC, kErrorDiskFull},
    {EDQUOT, kErrorDiskFull},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {ENOEXEC, 193},       // ERROR_BAD_EXE_FORMAT
    {ENAMETOOLONG, 206},  // ERROR_FILENAME_EXCED_RANGE
    {ELOOP, 1921},        // ERROR_CANT_RESOLVE_FILENAME
};

}  // namespace

int errorFromErrno(int err) {
  for (const ErrnoMapping& m : kErrnoTable) {
    if (m.err == err) return m.windowsCode;
  }
  return 1;  // ERROR_INVALID_FUNCTION: a failure with no closer Windows code
}

}  // namespace plat
