/*
 * Reads the credential document under a named semaphore, tests entries for use, finds the entry of
 * an address, marks the host records a run collects, and decrypts one entry into a copy.
 * readEsxiAuthFile comes first, and the document it yields is then passed read-only to the other
 * functions. The lookups go through entriesOf, so an auth_list that is not an array counts as
 * having no entries. checkAuthData is the one test of a usable entry for both lookups.
 */
#include "watch_ps/auth_info.h"

#include "common/crypt_util.h"
#include "common/log.h"
#include "common/rest_json.h"
#include "common/safe_word.h"
#include "common/semaphore.h"
#include "plat/fs.h"
#include "watch_ps/func_log.h"
#include "watch_ps/thread_text.h"

namespace watch_ps {

using nlohmann::json;

namespace {

// These are the keys every usable entry needs, each as a non-empty string.
constexpr const char* kEntryKeys[] = {"ipadrs", "user", "passwd"};

// Null, {} and [] count as empty. A scalar such as 0 or "" does not.
bool isEmptyJson(const json& value) {
  return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

// The entries of auth_list, or none when it is not an array.
const json& entriesOf(const json& doc) {
  // A static empty array lets the no-entries case return a reference that outlives the call.
  static const json kNoEntries = json::array();
  if (!doc.is_object()) return kNoEntries;
  const auto it = doc.find("auth_list");
  return it != doc.end() && it->is_array() ? *it : kNoEntries;
}

// A host's address and guid reach file names, batch lines and scripts.
bool hostWordsAreSafe(const com::ComponentInfo& component) {
  // The log lines carry excludeEsxiIpAddr's name, since that is the function these checks run for.
  if (!isDottedAddress(component.ipAddr)) {
    writeFuncLog(com::kLogError, "excludeEsxiIpAddr",
                 " host address is not four dot-separated groups of 1 to 3 digits; host skipped.");
    return false;
  }
  if (!com::isSafeArchiveWord(component.guid)) {
    writeFuncLog(com::kLogError, "excludeEsxiIpAddr",
                 " host guid may hold only letters, digits, '.', '-' and '_'; host skipped.");
    return false;
  }
  return true;
}

// Parses the file's text; 0, or 1 after the ERROR line.
int parseAuthText(const std::string& text, json& parsed) {
  // json::parse throws parse_error on malformed or empty text, and only that exception is caught
  // here.
  try {
    parsed = json::parse(text);
  } catch (const json::parse_error& e) {
    com::writeLog(com::kLogError, std::string("parse error.  err msg:") + e.what());
    return 1;
  }
  return 0;
}

int checkAuthDocument(json& parsed) {
  // A document that parsed as JSON null becomes an empty object, so it goes through the same
  // checks as an object without auth_list.
  if (parsed.is_null()) parsed = json::object();
  std::string error;
  if (!com::checkJsonObject(parsed, error)) {
    com::writeLog(com::kLogError, "auth_list is nothing or other error. msg: " + error);
    return 1;
  }
  if (com::findMember(parsed, "auth_list") == nullptr) {
    com::writeLog(com::kLogError, "auth_list is empty or null.");
    return 1;
  }
  return 0;
}

}  // namespace

int readEsxiAuthFile(json& doc) {
  const char* const kFunction = "readEsxiAuthFile";
  writeFuncLog(com::kLogTrace, kFunction, " start.");
  // doc is cleared first, so every failing return leaves it null.
  doc = nullptr;
  json parsed;
  int status = 0;
  {
    // Held while the file is read and parsed, as QARO_MNG_AUTH holds it
    // while it rewrites the file.
    com::ComSemapho::Lock lock = com::ComSemapho::openWait(kAuthSemaphore);
    // A failed open returns before the file is touched. The lock ends with the enclosing block, so
    // the checks below run after it is released.
    if (!lock) {
      com::writeLog(com::kLogError, std::string("ComSemapho::openWait() error. object:") + kAuthSemaphore);
      return 1;
    }
    std::string text;
    // A read failure returns while the lock is still held, and the lock is released as the scope
    // exits.
    if (plat::readFile(kAuthFile, text) != 0) {
      com::writeLog(com::kLogError, std::string("ifstream fail() occurred. file: ") + kAuthFile);
      return 1;
    }
    status = parseAuthText(text, parsed);
  }
  if (status == 0) status = checkAuthDocument(parsed);
  // Only a document that both parsed and passed the checks is moved into doc.
  if (status == 0) doc = std::move(parsed);
  writeFuncLog(com::kLogTrace, kFunction, " end.");
  return status;
}

bool checkAuthData(const json& entry) {
  const char* const kFunction = "checkAuthData";
  if (isEmptyJson(entry)) {
    writeFuncLog(com::kLogError, kFunction, " authData is empty or null.");
    return false;
  }
  std::string error;
  if (!com::checkJsonObject(entry, error)) {
    writeFuncLog(com::kLogError, kFunction, " json error!! msg: " + error);
    return false;
  }
  // Every missing key is logged before the entry is refused, so one entry can give up to three
  // lines.
  bool complete = true;
  for (const char* key : kEntryKeys) {
    if (com::findMember(entry, key) != nullptr) continue;
    writeFuncLog(com::kLogError, kFunction, std::string(" ") + key + " is empty or null.");
    complete = false;
  }
  if (!complete) return false;
  // In the second pass each value must read as a string and be non-empty, and the first failure
  // ends the check.
  for (const char* key : kEntryKeys) {
    std::string value;
    if (!com::readJsonString(entry.at(key), value, error)) {
      writeFuncLog(com::kLogError, kFunction, " json error!! msg: " + error);
      return false;
    }
    if (value.empty()) {
      writeFuncLog(com::kLogError, kFunction, std::string(" ") + key + " value is empty.");
      return false;
    }
  }
  return true;
}

int getAuthInfoByIpadrs(const json& doc, const std::string& ipAddr, int& index) {
  const char* const kFunction = "getAuthInfoByIpadrs";
  writeFuncLog(com::kLogTrace, kFunction, threadIdText() + " ipadrs = " + ipAddr + " start.");
  if (isEmptyJson(doc) || ipAddr.empty()) {
    writeFuncLog(com::kLogError, kFunction,
                 threadIdText() + " Parameter Error. authInfoJson.empty = " + (isEmptyJson(doc) ? "1" : "0") +
                     " ipadrs = " + ipAddr);
    return 1;
  }
  // index is left as it was when no entry matches.
  int status = 1;
  const json& entries = entriesOf(doc);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!checkAuthData(entries[i]) || entries[i].at("ipadrs") != json(ipAddr)) continue;
    index = static_cast<int>(i);
    status = 0;
    break;
  }
  writeFuncLog(com::kLogTrace, kFunction, threadIdText() + " ipadrs = " + ipAddr + " end.");
  return status;
}

int excludeEsxiIpAddr(const json& doc, std::vector<com::ComponentInfo>& components) {
  const char* const kFunction = "excludeEsxiIpAddr";
  writeStartLog(kFunction);
  if (components.empty()) {
    writeFuncLog(com::kLogError, kFunction, " excludeEsxiIpAddr() valid IpAddress is Nothing.");
    return 1;
  }
  const json& entries = entriesOf(doc);
  bool anyCollected = false;
  for (com::ComponentInfo& component : components) {
    // The flag is reset first, so a record passed over for any reason ends with 0.
    component.isAuthenticated = 0;
    // Only records of kGroupOs are considered. A bad address or guid is logged and skipped before
    // any entry is searched.
    if (component.group != com::kGroupOs || !hostWordsAreSafe(component)) continue;
    bool found = false;
    for (std::size_t i = 0; i < entries.size() && !found; ++i) {
      // The entries are checked again for each record, so one bad entry can warn once per record
      // that searches past it.
      if (!checkAuthData(entries[i])) {
        com::writeLog(com::kLogWarn, "json data invalid. idx: " + std::to_string(i));
        continue;
      }
      found = entries[i].at("ipadrs") == json(component.ipAddr);
    }
    if (!found) {
      writeFuncLog(com::kLogWarn, kFunction, " ipAddr = " + component.ipAddr + " not exist auth file.");
      continue;
    }
    component.isAuthenticated = 1;
    anyCollected = true;
  }
  writeEndLog(kFunction);
  return anyCollected ? 0 : 1;
}

bool isDottedAddress(const std::string& address) {
  int groups = 0;
  std::size_t digits = 0;
  for (const char c : address) {
    if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
    } else if (c == '.' && digits > 0) {
      ++groups;
      digits = 0;
    } else {
      return false;
    }
  }
  return groups == 3 && digits > 0;
}

bool decryptedEntry(const json& doc, int index, json& entry) {
  // The index is expected from getAuthInfoByIpadrs, whose entry passed checkAuthData. at() throws
  // for a position or key that is not there.
  entry = doc.at("auth_list").at(static_cast<std::size_t>(index));
  std::string password;
  if (com::ComCryptUtil::qaroDecrypt(entry.at("passwd").get<std::string>(), password) != 0) return false;
  // The decrypted text is added beside the encrypted passwd in the copy only, and doc keeps no
  // plain password.
  entry["password_plane"] = password;
  return true;
}

bool isUtf8Text(const std::string& text) {
  // The library's writer checks the text as it encodes it.
  try {
    // dump() throws type_error on invalid UTF-8 under the library's default handler, and its
    // result is discarded.
    static_cast<void>(json(text).dump());
  } catch (const json::type_error&) {
    return false;
  }
  return true;
}

}  // namespace watch_ps
