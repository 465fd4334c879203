#include "watch_ps/prog_identity.h"

#include <cstddef>
#include <vector>

#include "common/log.h"
#include "common/text_file.h"
#include "plat/fs.h"
#include "watch_ps/func_log.h"
#include "watch_ps/guid_maker.h"

namespace watch_ps {

std::string gModGuid;

namespace {

constexpr const char* kFunction = "generateCollectProgGuid";
constexpr std::size_t kGuidGroups[] = {8, 4, 4, 4, 12};
constexpr std::size_t kGuidGroupCount = sizeof(kGuidGroups) / sizeof(kGuidGroups[0]);

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool allHexDigits(const std::string& text) {
  for (const char c : text) {
    if (!isHexDigit(c)) return false;
  }
  return true;
}

std::vector<std::string> nonEmptyPieces(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(delimiter, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

bool hasGuidShape(const std::vector<std::string>& pieces) {
  if (pieces.size() != kGuidGroupCount) return false;
  for (std::size_t i = 0; i < kGuidGroupCount; ++i) {
    if (pieces[i].size() != kGuidGroups[i]) return false;
  }
  return true;
}

// 0 with the identity read from the file; 1 when it has none to give.
int loadIdentity(std::string& identity) {
  std::vector<std::string> lines;
  if (com::readTextLines(kIdentityFile, lines) != 0 || lines.empty() || lines[0].empty()) return 1;
  switch (judgeIdentityLine(lines[0])) {
    case IdentityLine::Valid:
      identity = lines[0];
      return 0;
    case IdentityLine::Invalid:
      writeFuncLog(com::kLogWarn, kFunction, "  guid invalid. guid: " + lines[0]);
      return 1;
    case IdentityLine::Unusable:
      break;
  }
  return 1;
}

}  // namespace

IdentityLine judgeIdentityLine(const std::string& line) {
  const std::vector<std::string> pieces = nonEmptyPieces(line, '-');
  if (!hasGuidShape(pieces)) return IdentityLine::Unusable;
  for (const std::string& piece : pieces) {
    if (!allHexDigits(piece)) return IdentityLine::Invalid;
  }
  return IdentityLine::Valid;
}

bool isGuidText(const std::string& text) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < kGuidGroupCount; ++i) {
    if (i > 0 && (position >= text.size() || text[position++] != '-')) return false;
    const std::string group = text.substr(position, kGuidGroups[i]);
    if (group.size() != kGuidGroups[i] || !allHexDigits(group)) return false;
    position += kGuidGroups[i];
  }
  return position == text.size();
}

int generateCollectProgGuid(std::string& identity) {
  writeStartLog(kFunction);
  int status = loadIdentity(identity);
  if (status != 0) {
    std::string created;
    status = createProgramGuid(created);
    if (status == 0) {
      identity = created;
      writeFuncLog(com::kLogDebug, kFunction, " strGuid = [" + identity + "]");
      // The run goes on with the new identity even when it cannot be kept.
      const int written = plat::writeFileWhole(kIdentityFile, identity);
      if (written != 0) {
        writeFuncLog(com::kLogError, kFunction,
                     std::string("  identity not stored. file: ") + kIdentityFile + " status=" + std::to_string(written));
      }
    }
  }
  writeEndLog(kFunction);
  return status;
}

}  // namespace watch_ps
