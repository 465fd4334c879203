#pragma once
// The text form of a value, with no limit on its length, for the tests.
#include <cstdint>
#include <string>

#include "rest_client/json_text_writer.h"

namespace rest {

inline std::string jsonTextOf(const JsonValue& value) {
  std::string text;
  writeJsonText(value.root(), SIZE_MAX, text);
  return text;
}

}  // namespace rest
