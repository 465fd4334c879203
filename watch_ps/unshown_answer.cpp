/*
 * Turns a guest answer that contains a '?' into an ERROR message, masking the guest's address,
 * user and password before quoting it; any other answer gives an empty string.
 */
#include "watch_ps/unshown_answer.h"

#include "plat/code_page.h"
#include "watch_ps/output_mask.h"

namespace watch_ps {

std::string unshownAnswerError(const char* what, const std::string& answer, const GuestCredential& credential) {
  if (answer.find('?') == std::string::npos) return std::string();
  return "The console's code page " + std::to_string(plat::consoleOutputCodePage()) + " could not show the " + what +
         ": [" + maskOutput(answer, {credential.ipadrs, credential.user, credential.password}) + "]";
}

}  // namespace watch_ps
