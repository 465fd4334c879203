#pragma once
// A JSON value as mgr_rest_collect passes it through: integers keep their
// digits (no size limit), numbers with a fraction or exponent are doubles,
// texts are UTF-8 (a lone surrogate from a \u escape is kept in the same
// three-byte form, so it is written back as the escape it came from), and
// object members are unique (the last of a repeated name wins).
#include <string>
#include <vector>

namespace rest {

struct JsonMember;

struct JsonValue {
  enum class Type { Null, Boolean, Integer, Double, String, Array, Object };

  Type type = Type::Null;
  bool boolean = false;
  double number = 0.0;
  std::string text;                 // Integer: its digits with an optional '-'; String: UTF-8
  std::vector<JsonValue> elements;  // Array
  std::vector<JsonMember> members;  // Object, in no particular order

  static JsonValue null() { return JsonValue(); }
  static JsonValue makeBoolean(bool value);
  static JsonValue makeInteger(long long value);
  static JsonValue makeIntegerDigits(std::string digits);
  static JsonValue makeDouble(double value);
  static JsonValue makeString(std::string value);
  static JsonValue makeArray();
  static JsonValue makeObject();

  bool isObject() const { return type == Type::Object; }
  // The member's value, or null when absent (or when this is no object).
  const JsonValue* find(const std::string& name) const;
  // Sets a member, replacing one of the same name.
  void set(const std::string& name, JsonValue value);
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

}  // namespace rest
