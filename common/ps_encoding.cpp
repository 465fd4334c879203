/*
 * Turns values and scripts into forms PowerShell reads unchanged. quotePsLiteral wraps a value in
 * single quotes and doubles each ASCII or curly single quote. encodePsCommand decodes the script's
 * UTF-8 one code point at a time, writes each code point as UTF-16LE code units, and
 * base64-encodes the resulting bytes with padding. The helpers work on the bytes of std::string
 * and keep no state.
 */
#include "common/ps_encoding.h"

#include <cstdint>

#include "plat/utf8.h"

namespace com {

namespace {

// The UTF-8 forms of U+2018 to U+201B: E2 80 98 to E2 80 9B.
bool isCurlySingleQuoteAt(const std::string& text, size_t i) {
  // The i + 2 < size test makes sure all three bytes exist before any is read, so a curly quote
  // cut short at the end of the value is copied byte by byte.
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
         static_cast<unsigned char>(text[i + 1]) == 0x80 && static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
         static_cast<unsigned char>(text[i + 2]) <= 0x9B;
}

void appendUtf16Le(uint32_t code, std::string& out) {
  const auto unit = [&out](uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
  };
  // Code points above U+FFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives
  // 0xD83D and then 0xDE00.
  if (code < 0x10000) {
    unit(code);
  } else {
    code -= 0x10000;
    unit(0xD800 + (code >> 10));
    unit(0xDC00 + (code & 0x3FF));
  }
}

std::string base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Each full three-byte group gives four characters, six bits each, taken from the top bits down.
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 0x3F];
  }
  // A one-byte tail gives two characters and "=="; for example, 0x64 makes the group 0x640000,
  // which gives "ZA==". A two-byte tail gives three characters and one "=".
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

std::string quotePsLiteral(const std::string& value) {
  std::string quoted = "'";
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\'') {
      quoted += "''";
    } else if (isCurlySingleQuoteAt(value, i)) {
      // The three bytes of a curly quote are written twice, and the loop then skips its two
      // continuation bytes.
      quoted += value.substr(i, 3) + value.substr(i, 3);
      i += 2;
    } else {
      quoted += value[i];
    }
  }
  quoted += '\'';
  return quoted;
}

bool encodePsCommand(const std::string& script, std::string& encoded) {
  std::string utf16;
  uint32_t code = 0;
  for (size_t pos = 0; pos < script.size();) {
    // Any sequence that nextUtf8CodePoint rejects fails the whole encoding, and encoded is then
    // left unchanged.
    if (!plat::nextUtf8CodePoint(script, pos, code)) return false;
    appendUtf16Le(code, utf16);
  }
  encoded = base64(utf16);
  return true;
}

}  // namespace com
