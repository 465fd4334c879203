// POSIX: the arguments are already bytes as given, and standard output never
// changes line ends, so two of these are plain pass-throughs.
#include <unistd.h>

#include <cstdlib>

#include "plat/environment.h"

namespace plat {

bool getEnvironment(const std::string& name, std::string& value) {
  const char* text = std::getenv(name.c_str());
  if (text == nullptr) return false;
  value = text;
  return true;
}

std::vector<std::string> utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void setStdoutBinary() {}

unsigned long currentThreadId() { return static_cast<unsigned long>(::gettid()); }

unsigned long currentProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace plat
