#pragma once
// The credential file inf\qaroauth.txt as QARO_WATCH_PS reads it (QARO_MNG_AUTH
// writes it): read once per run under AUTHTXT, the usable entries, the entry
// of an address, and the hosts a run collects. The passwords stay encrypted
// here; a worker decrypts the one it needs into its own copy of the entry.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/rest_records.h"

namespace watch_ps {

constexpr const char* kAuthFile = "inf\\qaroauth.txt";
constexpr const char* kAuthSemaphore = "AUTHTXT";

// Reads and parses the file while holding AUTHTXT. 0 with the whole document
// in doc when it has a non-empty auth_list; else 1 (doc null), after an ERROR
// line naming why.
int readEsxiAuthFile(nlohmann::json& doc);

// An entry whose ipadrs, user and passwd are non-empty strings. Logs why
// another is not usable.
bool checkAuthData(const nlohmann::json& entry);

// The position of the first usable entry of auth_list whose ipadrs is the
// address's text. 0 with index set, 1 when there is none or doc or the
// address is empty. An auth_list that is not an array has no entries.
int getAuthInfoByIpadrs(const nlohmann::json& doc, const std::string& ipAddr, int& index);

// A copy of auth_list's entry at index with its password decrypted, whole,
// into "password_plane", which lives in that copy only. False when the
// password does not decrypt.
bool decryptedEntry(const nlohmann::json& doc, int index, nlohmann::json& entry);

// Sets isAuthenticated of every record: 1 for one that is collected (group 1,
// a dotted address and a safe guid, and a usable entry for its address), 0
// for every other. 0 when at least one record is collected, else 1.
int excludeEsxiIpAddr(const nlohmann::json& doc, std::vector<com::ComponentInfo>& components);

// Four dot-separated groups of one to three digits: the only form a host
// address takes before it reaches a file name, a batch line or a script.
bool isDottedAddress(const std::string& address);
// Text the JSON library accepts as UTF-8.
bool isUtf8Text(const std::string& text);

}  // namespace watch_ps
