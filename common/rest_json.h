#pragma once
// Reading the JSON answers that mgr_rest_collect prints. The library's
// exceptions stop here: every helper turns them into a result and hands the
// library's text back for the caller's message.
#include <string>

#include <nlohmann/json.hpp>

namespace com {

// Parses the whole output as one JSON document (one value with nothing but
// white space around it). A null document becomes an empty object. False on
// a parse error, with the library's text in error.
bool parseRestAnswer(const std::string& output, nlohmann::json& document, std::string& error);
// False when the document is not an object, with the library's text in error.
bool checkJsonObject(const nlohmann::json& document, std::string& error);
// The member of an object, or nullptr when it counts as missing: absent,
// null, an empty object or an empty array (an empty string is present).
const nlohmann::json* findMember(const nlohmann::json& object, const char* key);
// The value as text; false when it is not a string, with the library's text.
bool readJsonString(const nlohmann::json& value, std::string& text, std::string& error);

}  // namespace com
