// mgr_rest_collect: one request to the management server's REST API per run.
#include <iostream>

#include "common/install_settings.h"
#include "plat/environment.h"
#include "rest_client/rest_run.h"

int main(int argc, char** argv) {
  // The answer's JSON text goes out byte for byte, CR LF included.
  plat::setStdoutBinary();
  rest::RunContext context{plat::netConnect, com::readInstallSettings, std::cout, std::cerr};
  return rest::runRestCollect(plat::utf8Arguments(argc, argv), context);
}
