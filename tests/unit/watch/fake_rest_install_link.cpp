// The scripted REST client installation of the runtime's tests, shared with
// this program's worker tests (one glob per test folder builds each program).
#include "common/fake_rest_install.cpp"
