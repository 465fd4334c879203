#include "rest_client/json_value.h"

#include <utility>

namespace rest {

JsonValue JsonValue::makeBoolean(bool value) {
  JsonValue v;
  v.type = Type::Boolean;
  v.boolean = value;
  return v;
}

JsonValue JsonValue::makeInteger(long long value) { return makeIntegerDigits(std::to_string(value)); }

JsonValue JsonValue::makeIntegerDigits(std::string digits) {
  JsonValue v;
  v.type = Type::Integer;
  v.text = std::move(digits);
  return v;
}

JsonValue JsonValue::makeDouble(double value) {
  JsonValue v;
  v.type = Type::Double;
  v.number = value;
  return v;
}

JsonValue JsonValue::makeString(std::string value) {
  JsonValue v;
  v.type = Type::String;
  v.text = std::move(value);
  return v;
}

JsonValue JsonValue::makeArray() {
  JsonValue v;
  v.type = Type::Array;
  return v;
}

JsonValue JsonValue::makeObject() {
  JsonValue v;
  v.type = Type::Object;
  return v;
}

const JsonValue* JsonValue::find(const std::string& name) const {
  if (type != Type::Object) return nullptr;
  for (const JsonMember& member : members) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

void JsonValue::set(const std::string& name, JsonValue value) {
  for (JsonMember& member : members) {
    if (member.name == name) {
      member.value = std::move(value);
      return;
    }
  }
  members.push_back(JsonMember{name, std::move(value)});
}

}  // namespace rest
