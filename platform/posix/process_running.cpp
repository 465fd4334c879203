// POSIX: signal 0 is checked like any signal but never sent, so it asks only
// whether the process exists.
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <limits>

#include "plat/process.h"

namespace plat {

bool isProcessRunning(unsigned long processId) {
  // kill reads 0 and negative ids as process groups (our own, or every
  // process we may signal), never as one process.
  if (processId == 0 || processId > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

}  // namespace plat
