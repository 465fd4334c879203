// The process environment block itself, which getEnvironment reads and
// CreateProcessW hands to children (not the C runtime's copy).
#include <windows.h>

#include "plat/environment.h"
#include "wide_text.h"

namespace plat {

bool setEnvironment(const std::string& name, const std::string& value) {
  return SetEnvironmentVariableW(toWide(name).c_str(), toWide(value).c_str()) != 0;
}

bool unsetEnvironment(const std::string& name) {
  return SetEnvironmentVariableW(toWide(name).c_str(), nullptr) != 0;
}

}  // namespace plat
