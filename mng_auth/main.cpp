// QARO_MNG_AUTH: the administrator's tool for the credential file.
#include "mng_auth/mng_auth.h"
#include "plat/environment.h"

#include <iostream>

int main(int argc, char** argv) {
  const int status = mng_auth::runMngAuth(plat::utf8Arguments(argc, argv), std::cin, std::cout);
  std::cout.flush();
  return status;
}
