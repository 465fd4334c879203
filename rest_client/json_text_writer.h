#pragma once
// The JSON text form of mgr_rest_collect's output, the same on standard
// output and in result files: members sorted by name in code-point order,
// one member or element per line indented by 4 blanks per level, CR LF line
// ends, pure ASCII (every character outside blank..tilde escaped, lower-case
// hex, surrogate pairs beyond U+FFFF), integers digit for digit, doubles in
// their shortest round-trip digits (1.0, 0.1, 1e-05, 1e+16), NaN, Infinity.
#include <string>

#include "rest_client/json_value.h"

namespace rest {

// The indented text, without a line end after the last line.
std::string writeJsonText(const JsonValue& value);
// A quoted, escaped text.
std::string writeJsonString(const std::string& utf8);
// A double as the text form writes it.
std::string formatJsonDouble(double value);

}  // namespace rest
