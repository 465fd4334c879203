#pragma once
// File-name wildcards as the Windows directory search reads them, so that a
// pattern selects the same files on both builds: '*' any run of characters
// (dots included), '?' one character, letters compared without regard to
// case, and a pattern ending in ".*" also matching a name without a dot
// there ("*.*" matches every name). Short 8.3 aliases play no part.
#include <string>

namespace com {

bool matchWildcard(const std::string& pattern, const std::string& name);

}  // namespace com
