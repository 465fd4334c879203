#pragma once
// The usage text of QARO_WATCH_GATHER HELP, and the test for the HELP word.
#include <string>
#include <vector>

namespace gather {

// The text as the console receives it: code page 932 bytes, CR LF line ends.
std::string usageText();
// True when any argument, its ASCII letters upper-cased, is "HELP".
bool hasHelpWord(const std::vector<std::string>& args);

}  // namespace gather
