// QARO_WATCH_GATHER: packages one ESXi server's logs for hand-over.
#include <cstdio>
#include <iostream>

#include "plat/environment.h"
#include "watch_gather/gather_run.h"

int main(int argc, char** argv) {
  // The usage text brings its own CR LF and code page 932 bytes.
  plat::setStdoutBinary();
  const int status = gather::runGather(plat::utf8Arguments(argc, argv), std::cout, gather::realGatherSteps());
  std::cout.flush();
  return status;
}
