// HKLM read from a text file in .reg syntax ("REGEDIT4" or "Windows Registry
// Editor Version 5.00") named by QARO_REGISTRY_FILE, so tests and the demo
// describe the registry with the same text that seeds Wine's. The file is
// read on every call: it is small, and a test may point the variable at
// another file at any time. Understood: [HKEY_LOCAL_MACHINE\...] sections,
// [-HKEY_LOCAL_MACHINE\...] (deletes the key and its subkeys), "name"="text"
// with \\ and \" escapes, "name"=dword:hex, @ for the default value and
// "name"=- (deletes the value). Other value types and other hives are skipped.
#include "plat/registry.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "plat/environment.h"
#include "plat/errors.h"

namespace plat {
namespace {

constexpr int kErrorInvalidData = 13;  // a value of another type than asked
constexpr const char* kHive = "hkey_local_machine\\";

enum class ValueType { String, Dword };

struct Value {
  std::string name;  // lower case; "" is the default value
  ValueType type = ValueType::String;
  std::string text;
  uint32_t dword = 0;
};

struct Key {
  std::string written;  // as the file first wrote it, without the hive
  std::string path;     // the same in lower case, for comparing
  std::vector<Value> values;
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string withoutOuterSlashes(const std::string& path) {
  std::string key = path;
  while (!key.empty() && key.back() == '\\') key.pop_back();
  while (!key.empty() && key.front() == '\\') key.erase(key.begin());
  return key;
}

std::string normalisedKey(const std::string& path) { return lower(withoutOuterSlashes(path)); }

bool isSameOrBelow(const std::string& path, const std::string& key) {
  return path == key || (path.size() > key.size() && path.compare(0, key.size(), key) == 0 && path[key.size()] == '\\');
}

// Reads a quoted text starting at text[pos] == '"'; pos ends after the quote.
bool readQuoted(const std::string& text, size_t& pos, std::string& out) {
  out.clear();
  for (++pos; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\' && pos + 1 < text.size() && (text[pos + 1] == '\\' || text[pos + 1] == '"')) ++pos;
    out += text[pos];
  }
  return false;
}

class RegFile {
 public:
  explicit RegFile(std::istream& in) {
    std::string line;
    Key* current = nullptr;
    bool continued = false;
    while (std::getline(in, line)) {
      const bool skip = continued;  // the rest of a hex value split over lines
      line = trimmed(line);
      continued = !line.empty() && line.back() == '\\';
      if (skip || line.empty() || line[0] == ';') continue;
      if (line.front() == '[' && line.back() == ']') {
        current = section(line.substr(1, line.size() - 2));
      } else if (current != nullptr) {
        value(*current, line);
      }
    }
  }

  const Key* find(const std::string& path) const {
    for (const Key& key : keys_) {
      if (key.path == path) return &key;
    }
    return nullptr;
  }

  bool exists(const std::string& path) const {
    return std::any_of(keys_.begin(), keys_.end(), [&](const Key& k) { return isSameOrBelow(k.path, path); });
  }

  std::vector<std::string> subkeys(const std::string& path) const {
    std::vector<std::string> names;
    std::vector<std::string> seen;
    const size_t skip = path.empty() ? 0 : path.size() + 1;
    for (const Key& key : keys_) {
      if (key.path.size() <= skip || !(path.empty() || isSameOrBelow(key.path, path)) || key.path == path) continue;
      const size_t end = key.path.find('\\', skip);
      const size_t length = end == std::string::npos ? std::string::npos : end - skip;
      const std::string child = key.path.substr(skip, length);
      if (std::find(seen.begin(), seen.end(), child) != seen.end()) continue;
      seen.push_back(child);
      names.push_back(key.written.substr(skip, length));
    }
    // The registry keeps subkeys sorted without regard to case, and
    // RegEnumKeyEx lists them so; list them the same way here.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    return names;
  }

 private:
  Key* section(const std::string& header) {
    const bool remove = !header.empty() && header[0] == '-';
    const std::string written = withoutOuterSlashes(remove ? header.substr(1) : header);
    const size_t hiveLength = std::char_traits<char>::length(kHive);
    if (lower(written.substr(0, hiveLength)) != kHive) return nullptr;
    const std::string path = lower(written.substr(hiveLength));
    if (remove) {
      keys_.erase(std::remove_if(keys_.begin(), keys_.end(), [&](const Key& k) { return isSameOrBelow(k.path, path); }),
                  keys_.end());
      return nullptr;
    }
    for (Key& key : keys_) {
      if (key.path == path) return &key;
    }
    keys_.push_back(Key{written.substr(hiveLength), path, {}});
    return &keys_.back();
  }

  static void value(Key& key, const std::string& line) {
    size_t pos = 0;
    Value v;
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] != '"' || !readQuoted(line, pos, v.name)) {
      return;
    }
    v.name = lower(v.name);
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos || line[pos] != '=') return;
    pos = line.find_first_not_of(" \t", pos + 1);
    if (pos == std::string::npos) return;
    auto old = std::find_if(key.values.begin(), key.values.end(), [&](const Value& x) { return x.name == v.name; });
    if (line[pos] == '-') {
      if (old != key.values.end()) key.values.erase(old);
      return;
    }
    if (line[pos] == '"') {
      if (!readQuoted(line, pos, v.text)) return;
      v.type = ValueType::String;
    } else if (lower(line.substr(pos, 6)) == "dword:") {
      const std::string digits = trimmed(line.substr(pos + 6));
      if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return;
      v.type = ValueType::Dword;
      v.dword = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    } else {
      return;
    }
    if (old != key.values.end()) {
      *old = v;
    } else {
      key.values.push_back(v);
    }
  }

  std::vector<Key> keys_;
};

RegFile loadRegistry() {
  std::string path;
  std::ifstream in;
  if (getEnvironment("QARO_REGISTRY_FILE", path) && !path.empty()) in.open(path, std::ios::binary);
  std::istringstream empty;
  return in.is_open() ? RegFile(in) : RegFile(empty);
}

int findValue(const std::string& keyPath, const std::string& valueName, Value& found) {
  const RegFile registry = loadRegistry();
  const std::string path = normalisedKey(keyPath);
  if (!registry.exists(path)) return kErrorFileNotFound;
  const Key* key = registry.find(path);
  if (key == nullptr) return kErrorFileNotFound;
  const std::string name = lower(valueName);
  for (const Value& v : key->values) {
    if (v.name == name) {
      found = v;
      return kSuccess;
    }
  }
  return kErrorFileNotFound;
}

}  // namespace

int regReadDword(const std::string& keyPath, const std::string& valueName, uint32_t& value) {
  Value found;
  if (const int status = findValue(keyPath, valueName, found)) return status;
  if (found.type != ValueType::Dword) return kErrorInvalidData;
  value = found.dword;
  return kSuccess;
}

int regReadString(const std::string& keyPath, const std::string& valueName, std::string& value) {
  Value found;
  if (const int status = findValue(keyPath, valueName, found)) return status;
  if (found.type != ValueType::String) return kErrorInvalidData;
  value = found.text;
  return kSuccess;
}

int regEnumSubkeys(const std::string& keyPath, std::vector<std::string>& names) {
  names.clear();
  const RegFile registry = loadRegistry();
  const std::string path = normalisedKey(keyPath);
  if (!path.empty() && !registry.exists(path)) return kErrorFileNotFound;
  names = registry.subkeys(path);
  return kSuccess;
}

int regImportFile(const std::string& regFilePath) {
  return setEnvironment("QARO_REGISTRY_FILE", regFilePath) ? kSuccess : kErrorInvalidParameter;
}

}  // namespace plat
