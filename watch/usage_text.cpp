/*
 * Keeps the HELP lines as byte literals, with each Japanese line's text in the comment above it.
 * usageText joins them through com::usageBytes, and printUsage hands that result to
 * com::printUsageBytes.
 */
#include "watch/usage_text.h"

#include "common/usage_output.h"

namespace watch {

namespace {

// Some escapes end a literal and the next one starts right after ("\x81" "A"), so the following
// letter is not read as one more hex digit.
const std::initializer_list<const char*> kUsageLines = {
    // 装置のリソース情報、HWログ情報を一定時間に渡って採取します。
    "\x91\x95\x92u\x82\xcc\x83\x8a\x83\\\x81[\x83X\x8f\xee\x95\xf1\x81" "AHW\x83\x8d\x83O\x8f\xee\x95\xf1"
    "\x82\xf0\x88\xea\x92\xe8\x8e\x9e\x8a\xd4\x82\xc9\x93n\x82\xc1\x82\xc4\x8d\xcc\x8e\xe6\x82\xb5\x82\xdc"
    "\x82\xb7\x81" "B",
    "  QARO_WATCH [CHKCFG]",
    " ",
    // "  CHKCFG : ログ収集コンフィグファイルの内容をチェックします。"
    "  CHKCFG : \x83\x8d\x83O\x8e\xfb\x8fW\x83R\x83\x93\x83t\x83" "B\x83O\x83t\x83@\x83" "C\x83\x8b\x82\xcc"
    "\x93\xe0\x97" "e\x82\xf0\x83`\x83" "F\x83" "b\x83N\x82\xb5\x82\xdc\x82\xb7\x81" "B",
};

}  // namespace

std::string usageText() { return com::usageBytes(kUsageLines); }

void printUsage(std::ostream& out) { com::printUsageBytes(out, usageText()); }

}  // namespace watch
