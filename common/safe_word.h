#pragma once
// Words that come from the management server or from files (guids, address
// forms) and then name a folder or reach a batch line: each is checked first,
// so that it names exactly one entry of its folder and the command
// interpreter passes it as one literal word.
#include <string>

namespace com {

// Letters, digits, '.', '-' and '_' only, at least one, and not "." or "..".
bool isSafeArchiveWord(const std::string& word);

}  // namespace com
