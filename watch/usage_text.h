#pragma once
// The usage text of QARO_WATCH HELP.
#include <ostream>
#include <string>

namespace watch {

// The text as the console receives it: Japanese lines in code page 932, every
// line ended by CR LF (the same bytes from both builds).
std::string usageText();
// Writes it to out, which must take bytes unchanged.
void printUsage(std::ostream& out);

}  // namespace watch
