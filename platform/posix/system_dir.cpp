// POSIX stand-in of the system directory: the directory QARO_SYSTEM_DIR names.
#include <cstdlib>

#include "plat/system_dir.h"

namespace plat {

bool systemDirectory(std::string& directory) {
  const char* named = std::getenv("QARO_SYSTEM_DIR");
  if (named == nullptr || *named == '\0') return false;
  directory = named;
  return true;
}

}  // namespace plat
