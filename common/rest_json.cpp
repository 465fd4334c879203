/*
 * Wraps nlohmann::json calls that throw, turning each json::exception into a false result with
 * e.what() in error.
 */
#include "common/rest_json.h"

namespace com {

using nlohmann::json;

bool parseRestAnswer(const std::string& output, json& document, std::string& error) {
  try {
    document = json::parse(output);
  } catch (const json::exception& e) {
    error = e.what();
    return false;
  }
  // A literal null answer becomes an empty object, so later member lookups find nothing instead of
  // failing the object check.
  if (document.is_null()) document = json::object();
  return true;
}

bool checkJsonObject(const json& document, std::string& error) {
  if (document.is_object()) return true;
  // The library words the type mismatch itself.
  try {
    // Called only for its exception: on a non-object the conversion throws, and its text goes into
    // error.
    document.get<json::object_t>();
  } catch (const json::exception& e) {
    error = e.what();
  }
  return false;
}

const json* findMember(const json& object, const char* key) {
  const auto it = object.find(key);
  // empty() is true for null, {} and [], but false for strings and numbers, so only those three
  // count as missing.
  if (it == object.end() || it->empty()) return nullptr;
  return &*it;
}

bool readJsonString(const json& value, std::string& text, std::string& error) {
  try {
    text = value.get<std::string>();
  } catch (const json::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

}  // namespace com
