#pragma once
// Reads an answer body as JSON text, as the management server's answers are
// read: UTF-8, or UTF-16/UTF-32 recognised by a byte-order mark or by the
// zero bytes of the first four bytes (a JSON text starts with an ASCII
// character); the words NaN, Infinity and -Infinity are numbers; of a
// repeated member name the last counts. Any depth is read. Anything else that
// is not JSON fails the read.
#include <string>

#include "rest_client/json_value.h"

namespace rest {

// Decodes and parses a whole body. False (value untouched) when it is not JSON.
bool readJsonText(const std::string& bytes, JsonValue& value);

}  // namespace rest
