/*
 * Encodes UTF-8 as UTF-16 bytes in either byte order, optionally after a mark, stopping where
 * nextUtf8CodePoint fails.
 */
#include "support/utf16_bytes.h"

#include <cstdint>

#include "plat/utf8.h"

namespace qaro_test {

namespace {

void appendUnit(uint32_t unit, ByteOrder order, std::string& out) {
  // Only the low 16 bits of unit are written.
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  if (order == ByteOrder::kBigEndian) {
    out += high;
    out += low;
  } else {
    out += low;
    out += high;
  }
}

}  // namespace

std::string utf16Bytes(const std::string& utf8, ByteOrder order, bool withMark) {
  std::string out;
  if (withMark) appendUnit(0xFEFF, order, out);
  size_t at = 0;
  uint32_t code = 0;
  while (at < utf8.size() && plat::nextUtf8CodePoint(utf8, at, code)) {
    if (code < 0x10000) {
      appendUnit(code, order, out);
    } else {
      // For U+1F600, 0xF600 above 0x10000 gives a high unit of 0xD800+0x3D=0xD83D and a low unit
      // of 0xDC00+0x200=0xDE00.
      appendUnit(0xD800 + ((code - 0x10000) >> 10), order, out);
      appendUnit(0xDC00 + ((code - 0x10000) & 0x3FF), order, out);
    }
  }
  return out;
}

}  // namespace qaro_test
