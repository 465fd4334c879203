#include "plat/fs.h"

namespace plat {

namespace {

// As both writers (posix/fs.cpp, win32/fs.cpp) begin a staged name.
constexpr const char* kStagedPrefix = ".qaro-";

// Moves `at` past one or more digits and the dash after them.
bool skipNumberAndDash(const std::string& text, size_t& at) {
  const size_t start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  if (at == start || at >= text.size() || text[at] != '-') return false;
  ++at;
  return true;
}

}  // namespace

bool stagedTargetName(const std::string& name, std::string& target) {
  const std::string prefix = kStagedPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  size_t at = prefix.size();
  if (!skipNumberAndDash(name, at) || !skipNumberAndDash(name, at)) return false;
  target = name.substr(at);
  return true;
}

}  // namespace plat
