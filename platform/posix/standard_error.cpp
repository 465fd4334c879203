// POSIX streams never translate line ends: standard error is bytes already.
#include "plat/standard_error.h"

namespace plat {

void setStderrBinary() {}

}  // namespace plat
