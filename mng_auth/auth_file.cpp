/*
 * Reads, checks, formats and writes the credential document. readAuthFile loads the file's bytes
 * and hands them to parseAuthText. checkAuthFile, built on isEmptyAuthStore, decides whether the
 * parsed document can be edited. formatAuthFile renders the stored text that writeAuthFile passes
 * to the platform's whole-file writer. Reading reports exit codes with a reason, and writing
 * reports system error codes.
 */
#include "mng_auth/auth_file.h"

#include "mng_auth/exit_codes.h"
#include "plat/errors.h"
#include "plat/fs.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

namespace mng_auth {

namespace {

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string errnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// The values checkAuthFile counts as absent: null, "", [] and {}. A 0 or false counts as present.
bool isEmptyValue(const nlohmann::json& value) {
  return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()) ||
         ((value.is_array() || value.is_object()) && value.empty());
}

}  // namespace

int readAuthFile(nlohmann::json& doc, std::string& reason) {
  // doc starts as null, so a missing file returns 0 as an empty store. errno is cleared so that
  // the value read after fopen belongs to this call.
  doc = nullptr;
  errno = 0;
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(plat::nativePath(kAuthFile).c_str(), "rb"));
  if (!file) {
    const int err = errno;
    // Only ENOENT means an empty store; other errors, such as a denied access, stop with the C
    // library's text.
    if (err == ENOENT) return 0;
    reason = errnoText(err);
    return kExitAnalyze;
  }
  std::string content;
  std::vector<char> buffer(65536);
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) content.append(buffer.data(), n);
  if (std::ferror(file.get())) {
    // A read error that left errno at 0 falls back to EIO, so the reason names an error.
    reason = errnoText(errno != 0 ? errno : EIO);
    return kExitAnalyze;
  }
  return parseAuthText(content, doc, reason);
}

int parseAuthText(const std::string& content, nlohmann::json& doc, std::string& reason) {
  try {
    // parse treats the whole text as one document and throws on trailing data. An empty file also
    // fails here rather than counting as an empty store.
    doc = nlohmann::json::parse(content);
  } catch (const nlohmann::json::exception& e) {
    doc = nullptr;
    reason = e.what();
    return kExitAnalyze;
  }
  return 0;
}

bool isEmptyAuthStore(const nlohmann::json& doc) {
  if (doc.is_null()) return true;
  // {} and [] are empty stores. Any other non-object, such as a number or a non-empty array, is
  // not empty, and checkAuthFile refuses it.
  if ((doc.is_object() || doc.is_array()) && doc.empty()) return true;
  if (!doc.is_object()) return false;
  const auto list = doc.find("auth_list");
  return list == doc.end() || list->is_null() || ((list->is_array() || list->is_object()) && list->empty());
}

bool checkAuthFile(const nlohmann::json& doc) {
  if (isEmptyAuthStore(doc)) return true;
  if (!doc.is_object()) return false;
  // at cannot throw here, because a non-empty object store has auth_list; otherwise
  // isEmptyAuthStore would have returned true.
  const nlohmann::json& list = doc.at("auth_list");
  if (!list.is_array()) return false;
  for (const nlohmann::json& entry : list) {
    if (!entry.is_object()) return false;
    for (const char* key : {"ipadrs", "user", "passwd"}) {
      const auto member = entry.find(key);
      if (member == entry.end() || isEmptyValue(*member)) return false;
    }
  }
  return true;
}

bool formatAuthFile(const nlohmann::json& doc, std::string& text) {
  std::string dumped;
  try {
    // dump throws type_error on a string that is not UTF-8. Keys come out sorted because the
    // default json object keeps them in a std::map.
    dumped = doc.dump(4);
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
  // Line ends appear only between tokens (strings hold "\n" escaped), so
  // every LF of the dump is a line end of the file.
  text.clear();
  // Reserves room for the added CRs, reckoning one line end per eight bytes, plus the final CR LF.
  text.reserve(dumped.size() + dumped.size() / 8 + 2);
  for (const char c : dumped) {
    if (c == '\n') text += '\r';
    text += c;
  }
  // dump puts no line end after the last token, so the file's final CR LF is added here.
  text += "\r\n";
  return true;
}

int writeAuthFile(const nlohmann::json& doc) {
  std::string text;
  if (!formatAuthFile(doc, text)) return plat::kErrorInvalidParameter;
  return plat::writeFileWhole(kAuthFile, text);
}

}  // namespace mng_auth
