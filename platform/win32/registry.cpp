// HKLM by the literal key path; the paths name the 32-bit node themselves
// ("SOFTWARE\\Wow6432Node\\..."), so no KEY_WOW64_* flag is added. Keys are
// opened for reading only: that is all we do with them, and full access would
// fail for an account without administrator rights.
#include "plat/registry.h"

#include <windows.h>

#include "plat/errors.h"
#include "plat/process.h"

namespace plat {
namespace {

class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  LONG open(const std::string& path) { return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key_); }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The value's type and bytes, the buffer grown while the value is larger.
LONG queryValue(HKEY key, const std::string& name, DWORD& type, std::string& data) {
  DWORD size = 256;
  for (;;) {
    data.assign(size, '\0');
    DWORD got = size;
    const LONG status = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &got);
    if (status == ERROR_MORE_DATA) {
      size = got > size ? got : size * 2;
      continue;
    }
    if (status == ERROR_SUCCESS) data.resize(got);
    return status;
  }
}

}  // namespace

int regReadDword(const std::string& keyPath, const std::string& valueName, uint32_t& value) {
  Key key;
  if (const LONG status = key.open(keyPath)) return static_cast<int>(status);
  DWORD type = 0;
  std::string data;
  if (const LONG status = queryValue(key.get(), valueName, type, data)) return static_cast<int>(status);
  if (type != REG_DWORD || data.size() != sizeof(DWORD)) return ERROR_INVALID_DATA;
  DWORD number = 0;
  memcpy(&number, data.data(), sizeof number);
  value = number;
  return kSuccess;
}

int regReadString(const std::string& keyPath, const std::string& valueName, std::string& value) {
  Key key;
  if (const LONG status = key.open(keyPath)) return static_cast<int>(status);
  DWORD type = 0;
  std::string data;
  if (const LONG status = queryValue(key.get(), valueName, type, data)) return static_cast<int>(status);
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  // The stored text may or may not carry its terminating zero.
  while (!data.empty() && data.back() == '\0') data.pop_back();
  value = data;
  return kSuccess;
}

int regEnumSubkeys(const std::string& keyPath, std::vector<std::string>& names) {
  names.clear();
  Key key;
  if (const LONG status = key.open(keyPath)) return static_cast<int>(status);
  DWORD longest = 0;
  if (const LONG status = RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, nullptr, &longest, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr)) {
    return static_cast<int>(status);
  }
  std::string name(longest + 1, '\0');
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(name.size());
    const LONG status = RegEnumKeyExA(key.get(), index, &name[0], &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return kSuccess;
    if (status != ERROR_SUCCESS) return static_cast<int>(status);
    names.push_back(name.substr(0, length));
  }
}

int regImportFile(const std::string& regFilePath) {
  int startError = 0;
  const int status = runAndWait(Command{"regedit", {"/S", regFilePath}}, startError);
  return startError != 0 ? startError : status;
}

}  // namespace plat
