// QARO_WATCH: the hardware-log collector.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "plat/environment.h"
#include "watch/watch_run.h"

int main(int argc, char** argv) {
  const int status = watch::runWatch(plat::utf8Arguments(argc, argv), std::cout);
  std::cout.flush();
  std::fflush(nullptr);
  // Workers that outlived the wait may still be running: the process ends
  // here without running destructors under them.
  std::_Exit(status);
}
