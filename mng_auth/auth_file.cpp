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

bool isEmptyValue(const nlohmann::json& value) {
  return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()) ||
         ((value.is_array() || value.is_object()) && value.empty());
}

// The places the whole-file writer stages a file of inf\: its staging folder,
// or the target's own folder when that one cannot be used.
constexpr const char* kStagingFolders[] = {".staging", "inf"};
constexpr const char* kStagedPrefix = ".qaro-";
constexpr const char* kStagedSuffix = "-qaroauth.txt";

// ".qaro-<pid>-<count>-qaroauth.txt", as the writer names its staged files.
bool isStagedAuthFile(const std::string& name) {
  const std::string prefix = kStagedPrefix;
  const std::string suffix = kStagedSuffix;
  if (name.size() <= prefix.size() + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const size_t dash = middle.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == middle.size()) return false;
  for (size_t i = 0; i < middle.size(); ++i) {
    if (i != dash && (middle[i] < '0' || middle[i] > '9')) return false;
  }
  return true;
}

}  // namespace

int readAuthFile(nlohmann::json& doc, std::string& reason) {
  doc = nullptr;
  errno = 0;
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(plat::nativePath(kAuthFile).c_str(), "rb"));
  if (!file) {
    const int err = errno;
    if (err == ENOENT) return 0;
    reason = errnoText(err);
    return kExitAnalyze;
  }
  std::string content;
  std::vector<char> buffer(65536);
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) content.append(buffer.data(), n);
  if (std::ferror(file.get())) {
    reason = errnoText(errno != 0 ? errno : EIO);
    return kExitAnalyze;
  }
  try {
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
  if ((doc.is_object() || doc.is_array()) && doc.empty()) return true;
  if (!doc.is_object()) return false;
  const auto list = doc.find("auth_list");
  return list == doc.end() || list->is_null() || ((list->is_array() || list->is_object()) && list->empty());
}

bool checkAuthFile(const nlohmann::json& doc) {
  if (isEmptyAuthStore(doc)) return true;
  if (!doc.is_object()) return false;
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
    dumped = doc.dump(4);
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
  // Line ends appear only between tokens (strings hold "\n" escaped), so
  // every LF of the dump is a line end of the file.
  text.clear();
  text.reserve(dumped.size() + dumped.size() / 8 + 2);
  for (const char c : dumped) {
    if (c == '\n') text += '\r';
    text += c;
  }
  text += "\r\n";
  return true;
}

int writeAuthFile(const nlohmann::json& doc) {
  std::string text;
  if (!formatAuthFile(doc, text)) return plat::kErrorInvalidParameter;
  return plat::writeFileWhole(kAuthFile, text);
}

void removeStagedAuthFiles() {
  for (const char* folder : kStagingFolders) {
    std::vector<plat::DirEntry> entries;
    if (plat::listDirectory(folder, entries) != 0) continue;
    for (const plat::DirEntry& entry : entries) {
      if (!entry.isDirectory && isStagedAuthFile(entry.name)) {
        plat::removeFile(std::string(folder) + "\\" + entry.name);
      }
    }
  }
}

}  // namespace mng_auth
