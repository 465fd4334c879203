/*
 * Copies the text one character at a time and puts the mask in place of each secret found.
 */
#include "watch_ps/output_mask.h"

#include <algorithm>

#include "common/ps_script.h"

namespace watch_ps {

std::string maskOutput(const std::string& text, std::vector<std::string> secrets) {
  // An empty secret would match at every position and never advance i, so it is removed first.
  secrets.erase(std::remove(secrets.begin(), secrets.end(), std::string()), secrets.end());
  // With the longest secret first, find_if picks the longest match. For "xadmy" and "adm", the
  // text "xadmy" becomes a single "****".
  std::stable_sort(secrets.begin(), secrets.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string masked;
  for (size_t i = 0; i < text.size();) {
    const auto found = std::find_if(secrets.begin(), secrets.end(), [&](const std::string& secret) {
      return text.compare(i, secret.size(), secret) == 0;
    });
    if (found == secrets.end()) {
      masked += text[i++];
    } else {
      masked += com::kMaskedText;
      i += found->size();
    }
  }
  return masked;
}

}  // namespace watch_ps
