#pragma once
// The credential file inf\qaroauth.txt: {"auth_list": [{"ipadrs", "passwd",
// "user"}, ...]}, UTF-8 JSON written with sorted keys, an indent of 4 and
// CR LF line ends. A missing file is an empty store.
#include <nlohmann/json.hpp>

#include <string>

namespace mng_auth {

constexpr const char* kAuthFile = "inf\\qaroauth.txt";

// Reads and parses the file of the working directory. Returns 0 (doc is null
// when the file or its directory does not exist), or kExitAnalyze with the
// reason: the C library's text for the error, or the JSON library's message.
int readAuthFile(nlohmann::json& doc, std::string& reason);
// Parses the text of a credential file: the whole text one JSON document, a
// UTF-8 byte-order mark allowed. Returns 0, or kExitAnalyze with the JSON
// library's message as the reason.
int parseAuthText(const std::string& content, nlohmann::json& doc, std::string& reason);

// A document QARO_WATCH_PS can read: an empty store, or "auth_list" as an
// array of objects whose "ipadrs", "user" and "passwd" are each present and
// not null, "", [] or {}.
bool checkAuthFile(const nlohmann::json& doc);
// null, {} or [], or an object whose "auth_list" is missing, null, {} or [].
bool isEmptyAuthStore(const nlohmann::json& doc);

// The written form: indent 4, sorted keys, one final line end, CR LF.
// False when the document holds text that is not UTF-8.
bool formatAuthFile(const nlohmann::json& doc, std::string& text);

// Writes the document whole: staged, flushed and renamed over the old file,
// so a crash or a full disk leaves the old file or the new one, never a part.
// Returns 0 or the system's error code (kErrorInvalidParameter for a
// document that cannot be formatted).
int writeAuthFile(const nlohmann::json& doc);

}  // namespace mng_auth
