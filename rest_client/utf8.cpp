/*
 * Decodes and encodes UTF-8 through one shared decoder, decodeOne, which the strict check and the
 * lenient reader call with different surrogate settings. isValidUtf8 returns false at the first
 * sequence decodeOne refuses. nextCodePoint instead returns U+FFFD and steps one byte, so reading
 * a bad text still moves forward. appendUtf8 writes back any code point it gets, surrogates
 * included.
 */
#include "rest_client/utf8.h"

namespace rest {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

unsigned char byteAt(std::string_view text, size_t i) { return static_cast<unsigned char>(text[i]); }

// Decodes one sequence; length 0 means invalid. allowSurrogates admits the
// three-byte forms of U+D800..U+DFFF.
uint32_t decodeOne(std::string_view text, size_t pos, bool allowSurrogates, size_t& length) {
  length = 0;
  const unsigned char lead = byteAt(text, pos);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  size_t count = 0;
  uint32_t code = 0;
  uint32_t minimum = 0;
  // Lead bytes 0xC0 and 0xC1 are left out because they could only encode values below 0x80, and
  // leads from 0xF5 up would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, so no byte past the end is read.
  if (pos + count > text.size()) return 0;
  for (size_t i = 1; i < count; ++i) {
    const unsigned char next = byteAt(text, pos + i);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // This rejects overlong forms: E0 80 80 decodes to 0, which is below its minimum of 0x800.
  if (code < minimum || code > 0x10FFFF) return 0;
  if (!allowSurrogates && code >= 0xD800 && code <= 0xDFFF) return 0;
  length = count;
  return code;
}

}  // namespace

void appendUtf8(uint32_t code, std::string& out) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool isValidUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length = 0;
    decodeOne(text, pos, false, length);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

uint32_t nextCodePoint(std::string_view text, size_t& pos) {
  size_t length = 0;
  const uint32_t code = decodeOne(text, pos, true, length);
  if (length == 0) {
    // Stepping a single byte lets the bytes after a bad lead be tried again as sequences of their
    // own.
    ++pos;
    return kReplacement;
  }
  pos += length;
  return code;
}

}  // namespace rest
