/*
 * Decodes and encodes strict UTF-8, and every checker here goes through decodeAt, so all of them
 * reject the same bytes.
 */
#include "plat/utf8.h"

#include <cstdint>

namespace plat {

namespace {

// The length of the strict sequence at text[at] and its code point; 0 when
// none starts there.
size_t decodeAt(const std::string& text, size_t at, uint32_t& code) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  size_t length = 0;
  uint32_t minimum = 0;
  // C0, C1, stray continuation bytes and F5 and above fall to the else, since they could only
  // start overlong or too-large forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut short by the end of text never
  // reads past it.
  if (text.size() - at < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    code = (code << 6) | (next & 0x3Fu);
  }
  // The minimum rejects overlong forms such as E0 80 80, the maximum rejects F4 90 80 80
  // (0x110000), and surrogates are rejected outright.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

size_t utf8SequenceLength(const std::string& text, size_t at) {
  uint32_t code = 0;
  return decodeAt(text, at, code);
}

bool nextUtf8CodePoint(const std::string& text, size_t& pos, uint32_t& code) {
  const size_t length = decodeAt(text, pos, code);
  // On failure the length is 0, so pos stays put.
  pos += length;
  return length != 0;
}

bool isStrictUtf8(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = utf8SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

bool appendCheckedUtf8(const std::string& text, const char* replacement, std::string& out) {
  bool valid = true;
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = utf8SequenceLength(text, at);
    if (length == 0) {
      out += replacement;
      valid = false;
      // Only the one byte is replaced and skipped, so E2 82 followed by 'a' gives two replacements
      // and then the 'a'.
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return valid;
}

// Uses the shortest form for the code's range; the lead byte holds the top bits and each later
// byte six more.
void appendUtf8(uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace plat
