#pragma once
// Reads an answer body as JSON text, as the management server's answers are
// read: UTF-8, or UTF-16/UTF-32 recognised by a byte-order mark or by the
// zero bytes of the first four bytes (a JSON text starts with an ASCII
// character); the words NaN, Infinity and -Infinity are numbers; the last of a
// repeated member name wins. Anything else that is not JSON fails the read,
// as does nesting deeper than kMaxJsonDepth.
#include <string>

#include "rest_client/json_value.h"

namespace rest {

constexpr int kMaxJsonDepth = 512;

// Turns the body bytes into UTF-8 text without a byte-order mark. False when
// the bytes are not valid in the encoding they were recognised as.
bool decodeJsonBytes(const std::string& bytes, std::string& utf8);
// Decodes and parses a whole body. False (value untouched) when it is not JSON.
bool readJsonText(const std::string& bytes, JsonValue& value);

}  // namespace rest
