// Windows: the C runtime opens standard error in text mode; switch it to bytes.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "plat/standard_error.h"

namespace plat {

void setStderrBinary() {
  std::fflush(stderr);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace plat
