/*
 * True only for an effective root user, unless QARO_TEST_DENY_ADMIN is exactly "1".
 */
#include "plat/admin.h"

#include <unistd.h>

#include "plat/environment.h"

namespace plat {

bool isUserAdmin() {
  std::string deny;
  if (getEnvironment("QARO_TEST_DENY_ADMIN", deny) && deny == "1") return false;
  return ::geteuid() == 0;
}

}  // namespace plat
