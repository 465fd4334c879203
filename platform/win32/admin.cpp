// IsUserAnAdmin: true only in an elevated process of an administrator.
#include "plat/admin.h"

#include <windows.h>
#include <shlobj.h>

#include "plat/environment.h"

namespace plat {

bool isUserAdmin() {
  std::string deny;
  if (getEnvironment("QARO_TEST_DENY_ADMIN", deny) && deny == "1") return false;
  return IsUserAnAdmin() != FALSE;
}

}  // namespace plat
