/*
 * Loads the installation identity from its file, or asks PowerShell for a new GUID and writes it
 * back, and offers the two checks that judge such text. generateCollectProgGuid tries loadIdentity
 * first, which reads only the first line and passes it to judgeIdentityLine; only when that gives
 * nothing does createIdentity run the command, strip line breaks and require isGuidText. The two
 * checks differ: judgeIdentityLine splits at '-' and drops empty pieces, so a doubled '-' passes,
 * while isGuidText walks the text and needs single hyphens and nothing more. gModGuid is defined
 * here and filled by the run through generateCollectProgGuid.
 */
#include "watch_ps/prog_identity.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/config_table.h"
#include "common/log.h"
#include "common/text_file.h"
#include "plat/fs.h"
#include "watch_ps/func_log.h"
#include "watch_ps/guid_command.h"
#include "watch_ps/text_split.h"

namespace watch_ps {

std::string gModGuid;

namespace {

constexpr const char* kFunction = "generateCollectProgGuid";
constexpr int kDefaultCommandTimeout = 300;
// Group lengths used by both checks: 32 hex digits in all, 36 characters with the four hyphens.
constexpr std::size_t kGuidGroups[] = {8, 4, 4, 4, 12};
constexpr std::size_t kGuidGroupCount = sizeof(kGuidGroups) / sizeof(kGuidGroups[0]);

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool allHexDigits(const std::string& text) {
  for (const char c : text) {
    if (!isHexDigit(c)) return false;
  }
  return true;
}

bool hasGuidShape(const std::vector<std::string>& pieces) {
  // Example: "abc" splits into one piece, so the line is Unusable.
  if (pieces.size() != kGuidGroupCount) return false;
  for (std::size_t i = 0; i < kGuidGroupCount; ++i) {
    if (pieces[i].size() != kGuidGroups[i]) return false;
  }
  return true;
}

// 0 with the identity read from the file; 1 when it has none to give.
int loadIdentity(std::string& identity) {
  std::vector<std::string> lines;
  // A missing or empty file or an empty first line gives 1 with no log line, so a new identity is
  // made; lines after the first are ignored.
  if (com::readTextLines(kIdentityFile, lines) != 0 || lines.empty() || lines[0].empty()) return 1;
  switch (judgeIdentityLine(lines[0])) {
    case IdentityLine::Valid:
      identity = lines[0];
      return 0;
    case IdentityLine::Invalid:
      writeFuncLog(com::kLogWarn, kFunction, "  guid invalid. guid: " + lines[0]);
      return 1;
    // Unusable text falls through to 1 with no log line, unlike Invalid.
    case IdentityLine::Unusable:
      break;
  }
  return 1;
}

// 0 with a new GUID from PowerShell; 1 when it failed, hung, printed nothing
// or printed something else.
int createIdentity(std::string& identity) {
  std::string output;
  // The time-out is the configured kKindTimeoutPs value, with 300 passed as the fallback.
  const int status = runNewGuidCommand(com::configValueByKind(com::kKindTimeoutPs, kDefaultCommandTimeout), output);
  if (status != 0) {
    writeFuncLog(com::kLogError, kFunction, "  pipeCommandProcess() error.");
    return 1;
  }
  if (output.empty()) return 1;
  // Every CR and LF is removed wherever it stands, so the usual trailing "\r\n" is dropped and a
  // GUID broken over lines would be joined.
  output.erase(std::remove_if(output.begin(), output.end(), [](char c) { return c == '\r' || c == '\n'; }),
               output.end());
  // Whatever else PowerShell printed is no identity, and may be anything.
  if (!isGuidText(output)) {
    writeFuncLog(com::kLogError, kFunction, "  the new identity is not a GUID; nothing is stored.");
    return 1;
  }
  identity = output;
  return 0;
}

}  // namespace

IdentityLine judgeIdentityLine(const std::string& line) {
  std::vector<std::string> pieces;
  splitByChar(line, "-", pieces);
  if (!hasGuidShape(pieces)) return IdentityLine::Unusable;
  for (const std::string& piece : pieces) {
    if (!allHexDigits(piece)) return IdentityLine::Invalid;
  }
  return IdentityLine::Valid;
}

bool isGuidText(const std::string& text) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < kGuidGroupCount; ++i) {
    // Before groups two to five the position must hold a '-', which is consumed; the size test
    // comes first, so a text ending early fails.
    if (i > 0 && (position >= text.size() || text[position++] != '-')) return false;
    const std::string group = text.substr(position, kGuidGroups[i]);
    // substr stops at the text's end, so a short final group comes out shorter and fails the size
    // test.
    if (group.size() != kGuidGroups[i] || !allHexDigits(group)) return false;
    position += kGuidGroups[i];
  }
  // Any trailing text fails: a valid GUID followed by "x" is rejected.
  return position == text.size();
}

int generateCollectProgGuid(std::string& identity) {
  writeStartLog(kFunction);
  int status = loadIdentity(identity);
  if (status != 0) {
    status = createIdentity(identity);
    if (status == 0) {
      writeFuncLog(com::kLogDebug, kFunction, " strGuid = [" + identity + "]");
      // The run goes on with the new identity even when it cannot be kept.
      const int written = plat::writeFileWhole(kIdentityFile, identity);
      // A failed write is only logged; status stays 0 and the run keeps the new identity.
      if (written != 0) {
        writeFuncLog(com::kLogError, kFunction,
                     std::string("  identity not stored. file: ") + kIdentityFile +
                         " status=" + std::to_string(written));
      }
    }
  }
  writeEndLog(kFunction);
  return status;
}

}  // namespace watch_ps
