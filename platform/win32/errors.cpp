// On Windows the codes callers judge are already the system's own.
#include "plat/errors.h"

namespace plat {

int errorFromErrno(int err) { return err; }

}  // namespace plat
