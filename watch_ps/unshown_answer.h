#pragma once
// A name a guest prints (its install path, an archive's name) reaches this
// machine through PowerShell's output, written in the console's code page
// (plat::consoleOutputCodePage(): 932 on a Japanese system). A character
// that page lacks arrives as '?', and no Windows path or file name can hold
// a '?': such an answer names nothing in the guest, so it is refused here
// rather than followed into a failure further on.
#include <string>

#include "watch_ps/guest_command.h"

namespace watch_ps {

// Empty when answer holds no '?'. Otherwise the text of the ERROR line that
// refuses it: "The console's code page <n> could not show the <what>:
// [<answer>]", the answer with the guest's address, user and password
// masked.
std::string unshownAnswerError(const char* what, const std::string& answer, const GuestCredential& credential);

}  // namespace watch_ps
