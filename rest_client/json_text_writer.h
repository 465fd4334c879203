#pragma once
// The JSON text form of mgr_rest_collect's output, the same on standard
// output and in result files: members sorted by name in code-point order (of
// a repeated name, the last read), one member or element per line indented
// by 4 blanks per level, CR LF line ends, pure ASCII (every character outside
// blank..tilde escaped, lower-case hex, surrogate pairs beyond U+FFFF),
// integers digit for digit, doubles in their shortest round-trip digits (1.0,
// 0.1, 1e-05, 1e+16), NaN, Infinity.
//
// The indentation grows with the depth, so a deeply nested value has a text
// far longer than itself (4 bytes per level on every line: a 100000 deep
// array takes 40 GB). The text is measured before it is made, and made only
// when it fits the caller's limit. Neither step recurses.
#include <cstddef>
#include <string>
#include <string_view>

#include "rest_client/json_value.h"

namespace rest {

// The indented text, without a line end after the last line, when it takes
// at most limit bytes: true, and out holds it (allocated once, at its size).
// False when it would be longer; out is left as it was.
bool writeJsonText(JsonRef value, size_t limit, std::string& out);
// A quoted, escaped text.
std::string writeJsonString(std::string_view utf8);
// A double as the text form writes it.
std::string formatJsonDouble(double value);

}  // namespace rest
