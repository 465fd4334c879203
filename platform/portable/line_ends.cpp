/*
 * Strips the CR from each CR LF pair, deciding each CR only once the next byte arrives.
 */
#include "line_ends.h"

namespace plat {

void CrLfToLf::append(const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (pendingCr_) {
      pendingCr_ = false;
      // A lone CR is kept, so "\r\r\n" becomes "\r\n".
      if (c != '\n') output_ += '\r';
    }
    if (c == '\r') {
      pendingCr_ = true;
    } else {
      output_ += c;
    }
  }
}

void CrLfToLf::finish() {
  if (pendingCr_) output_ += '\r';
  pendingCr_ = false;
}

}  // namespace plat
