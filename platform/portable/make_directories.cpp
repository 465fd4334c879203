// makeDirectories over makeDirectory and isDirectory, the same on both OSes.
#include "plat/errors.h"
#include "plat/fs.h"

namespace plat {

int makeDirectories(const std::string& path) {
  if (path.empty()) return kErrorPathNotFound;
  // Walk every prefix that ends before a separator, then the whole path.
  // Prefixes that already are directories ("C:", "/", "\\\\server\\share")
  // are passed over, so drive roots and absolute paths need no special case.
  for (size_t end = path.find_first_of("\\/", 1);; end = path.find_first_of("\\/", end + 1)) {
    const std::string prefix = end == std::string::npos ? path : path.substr(0, end);
    if (!prefix.empty() && !isDirectory(prefix)) {
      const int status = makeDirectory(prefix);
      // Another process may make the same directory at the same time.
      if (status != kSuccess && !(status == kErrorAlreadyExists && isDirectory(prefix))) return status;
    }
    if (end == std::string::npos) return kSuccess;
  }
}

}  // namespace plat
