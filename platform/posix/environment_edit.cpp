/*
 * Sets a variable, replacing any value it already has, or removes one; each reports whether the C
 * call succeeded.
 */
#include <cstdlib>

#include "plat/environment.h"

namespace plat {

bool setEnvironment(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool unsetEnvironment(const std::string& name) { return ::unsetenv(name.c_str()) == 0; }

}  // namespace plat
