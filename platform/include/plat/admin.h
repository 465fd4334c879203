#pragma once
// Windows: IsUserAnAdmin. POSIX: effective uid 0.
// Test seam: QARO_TEST_DENY_ADMIN=1 makes the answer "no" on both builds (CI
// runs as root and Wine always says yes). The seam can only take rights away.
namespace plat {

bool isUserAdmin();

}  // namespace plat
