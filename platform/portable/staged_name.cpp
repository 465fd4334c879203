#include <cstdint>

#include "plat/fs.h"

namespace plat {

namespace {

// As both writers (posix/fs.cpp, win32/fs.cpp) begin a staged name.
constexpr const char* kStagedPrefix = ".qaro-";
// Process ids are 32 bits on both systems (DWORD, pid_t).
constexpr uint64_t kLargestProcessId = 0xFFFFFFFF;

// Reads one or more digits and the dash after them, moving `at` past both.
// number is 0 when the digits exceed kLargestProcessId.
bool readNumberAndDash(const std::string& text, size_t& at, unsigned long& number) {
  const size_t start = at;
  uint64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    if (value <= kLargestProcessId) value = value * 10 + static_cast<uint64_t>(text[at] - '0');
  }
  if (at == start || at >= text.size() || text[at] != '-') return false;
  ++at;
  number = value <= kLargestProcessId ? static_cast<unsigned long>(value) : 0;
  return true;
}

}  // namespace

bool stagedTargetName(const std::string& name, std::string& target, unsigned long& writerId) {
  const std::string prefix = kStagedPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  size_t at = prefix.size();
  unsigned long id = 0;
  unsigned long count = 0;
  if (!readNumberAndDash(name, at, id) || !readNumberAndDash(name, at, count)) return false;
  target = name.substr(at);
  writerId = id;
  return true;
}

bool stagedTargetName(const std::string& name, std::string& target) {
  unsigned long writerId = 0;
  return stagedTargetName(name, target, writerId);
}

}  // namespace plat
