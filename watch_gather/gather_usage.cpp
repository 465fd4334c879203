/*
 * Supplies QARO_WATCH_GATHER's help: the usage lines as byte literals joined by com::usageBytes,
 * and a scan of the arguments for the HELP word.
 */
#include "watch_gather/gather_usage.h"

#include "common/ascii_case.h"
#include "common/usage_output.h"

namespace gather {

namespace {

// 長期収集ログデータを収集し、それまでに収集されたログデータを通報用に圧縮します。
constexpr const char* kPurposeLine =
    "\x92\xb7\x8a\xfa\x8e\xfb\x8fW\x83\x8d\x83O\x83" "f\x81[\x83^\x82\xf0\x8e\xfb\x8fW\x82\xb5\x81"
    "A\x82\xbb\x82\xea\x82\xdc\x82\xc5\x82\xc9\x8e\xfb\x8fW\x82\xb3\x82\xea\x82\xbd\x83\x8d\x83O\x83"
    "f\x81[\x83^\x82\xf0\x92\xca\x95\xf1\x97p\x82\xc9\x88\xb3\x8fk\x82\xb5\x82\xdc\x82\xb7\x81" "B";
// オプションはありません。
constexpr const char* kNoOptionsLine = "\x83I\x83v\x83V\x83\x87\x83\x93\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81" "B";

}  // namespace

// Four lines: the purpose, the command name, a line holding one space, and the no-options line.
std::string usageText() { return com::usageBytes({kPurposeLine, "QARO_WATCH_GATHER", " ", kNoOptionsLine}); }

bool hasHelpWord(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // HELP anywhere among the arguments counts, so it is found even after an address.
    if (com::upperAscii(arg) == "HELP") return true;
  }
  return false;
}

}  // namespace gather
