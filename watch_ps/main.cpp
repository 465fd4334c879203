// QARO_WATCH_PS: the ESXi host and guest collector.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "plat/environment.h"
#include "plat/process.h"
#include "watch_ps/ps_run.h"

int main(int argc, char** argv) {
  const int status = watch_ps::runWatchPs(plat::utf8Arguments(argc, argv));
  std::cout.flush();
  std::fflush(nullptr);
  // Workers that outlived their phase's wait may still be running: the
  // process ends here without running destructors under them, and what they
  // started ends with it.
  plat::endChildTreesAtExit();
  std::_Exit(status);
}
