/*
 * Turns a document's raw bytes into UTF-8 in place, choosing the encoding in a fixed order: a
 * UTF-8 byte order mark, a UTF-16 byte order mark, a UTF-16 "<?" without one, then the encoding
 * named in the XML declaration. UTF-16 is decoded by hand, and other named encodings go through
 * iconv. UTF-8, whether marked, declared or unnamed, is left unconverted. A result that was cut
 * short still replaces the bytes, so the part before the bad sequence can be read.
 */
#include "xml_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

#include "plat/utf8.h"

namespace plat {
namespace xml {

namespace {

bool startsWith(const std::string& text, const char* prefix, size_t size) {
  return text.size() >= size && text.compare(0, size, prefix, size) == 0;
}

// Only a's letters are upper-cased, so b must already be upper case; "utf-8" matches "UTF-8". The
// final test requires both strings to end together.
bool equalsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != b[i]) return false;
  }
  return i == a.size() && b[i] == '\0';
}

bool namesUtf8(const std::string& name) {
  return equalsIgnoringCase(name, "UTF-8") || equalsIgnoringCase(name, "UTF8");
}

bool namesUtf16(const std::string& name) {
  for (const char* utf16 : {"UTF-16", "UTF16", "UTF-16LE", "UTF-16BE", "UNICODE", "ISO-10646-UCS-2"}) {
    if (equalsIgnoringCase(name, utf16)) return true;
  }
  return false;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The encoding the XML declaration at the start of an ASCII-compatible text
// names, or "" when it names none. Only the name is picked out here; the
// scanner judges the declaration's form.
std::string declaredEncoding(const std::string& text) {
  // Requiring white space after "<?xml" keeps a name such as "<?xml-stylesheet" from counting as a
  // declaration.
  if (!startsWith(text, "<?xml", 5) || text.size() < 6 || !isSpace(text[5])) return std::string();
  const size_t end = text.find("?>");
  const size_t key = text.find("encoding", 5);
  // The first "encoding" may lie beyond "?>", and then it belongs to no declaration.
  if (end == std::string::npos || key == std::string::npos || key > end) return std::string();
  size_t at = key + 8;
  while (at < end && isSpace(text[at])) ++at;
  if (at == end || text[at] != '=') return std::string();
  ++at;
  while (at < end && isSpace(text[at])) ++at;
  if (at == end || (text[at] != '"' && text[at] != '\'')) return std::string();
  // The closing quote must be the same kind as the opening one and must come before "?>".
  const size_t close = text.find(text[at], at + 1);
  if (close == std::string::npos || close > end) return std::string();
  return text.substr(at + 1, close - at - 1);
}

// UTF-16 code units from `from` on, two bytes each in the given order, as
// UTF-8. A lone surrogate or an odd byte at the end cuts the text there.
Decoding fromUtf16(const std::string& bytes, size_t from, bool bigEndian, std::string& utf8) {
  utf8.reserve((bytes.size() - from) / 2);
  const auto unitAt = [&](size_t at) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return bigEndian ? static_cast<uint32_t>(first << 8 | second) : static_cast<uint32_t>(second << 8 | first);
  };
  size_t at = from;
  // Since the index moves on only after two or four bytes have been checked, size minus index
  // never underflows.
  for (; bytes.size() - at >= 2; at += 2) {
    uint32_t code = unitAt(at);
    // A low surrogate with no high one before it stops decoding; what was decoded so far stays in
    // utf8.
    if (code >= 0xDC00 && code <= 0xDFFF) return Decoding::kCutShort;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (bytes.size() - at < 4) return Decoding::kCutShort;
      const uint32_t low = unitAt(at + 2);
      if (low < 0xDC00 || low > 0xDFFF) return Decoding::kCutShort;
      // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x10000 + 0xF400 + 0x200 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    appendUtf8(code, utf8);
  }
  // An odd trailing byte leaves the index at size - 1, which gives kCutShort.
  return at == bytes.size() ? Decoding::kWhole : Decoding::kCutShort;
}

// Closes the iconv handle on every return path after a successful open.
struct IconvClose {
  iconv_t handle;
  ~IconvClose() { iconv_close(handle); }
};

// The bytes in the named encoding as UTF-8, as far as they are valid in it.
Decoding fromNamedEncoding(const std::string& bytes, const std::string& name, std::string& utf8) {
  const iconv_t handle = iconv_open("UTF-8", name.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) return Decoding::kRefused;
  const IconvClose closer{handle};
  utf8.reserve(bytes.size());
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char block[65536];
  // E2BIG only means the block is full: its output is kept and the loop goes on. Any other
  // failure, such as an invalid or incomplete sequence, ends with what has been converted so far.
  while (inLeft > 0) {
    char* out = block;
    size_t outLeft = sizeof block;
    const size_t result = iconv(handle, &in, &inLeft, &out, &outLeft);
    utf8.append(block, static_cast<size_t>(out - block));
    if (result == static_cast<size_t>(-1) && errno != E2BIG) return Decoding::kCutShort;
  }
  return Decoding::kWhole;
}

}  // namespace

Decoding decodeDocument(std::string& bytes) {
  std::string utf8;
  Decoding decoding = Decoding::kWhole;
  if (startsWith(bytes, "\xEF\xBB\xBF", 3)) {
    bytes.erase(0, 3);
    const std::string name = declaredEncoding(bytes);
    // The bytes stay UTF-8, so a declaration naming any other encoding contradicts the mark.
    return name.empty() || namesUtf8(name) ? Decoding::kWhole : Decoding::kRefused;
  }
  if (startsWith(bytes, "\xFF\xFE", 2)) {
    decoding = fromUtf16(bytes, 2, false, utf8);
  } else if (startsWith(bytes, "\xFE\xFF", 2)) {
    decoding = fromUtf16(bytes, 2, true, utf8);
  } else if (startsWith(bytes, "<\0?\0", 4)) {
    decoding = fromUtf16(bytes, 0, false, utf8);
  } else if (startsWith(bytes, "\0<\0?", 4)) {
    decoding = fromUtf16(bytes, 0, true, utf8);
  } else {
    const std::string name = declaredEncoding(bytes);
    if (name.empty() || namesUtf8(name)) return Decoding::kWhole;
    // A declared UTF-16 whose opening "<?xml" was read one byte per character contradicts its own
    // bytes.
    if (namesUtf16(name)) return Decoding::kRefused;
    decoding = fromNamedEncoding(bytes, name, utf8);
  }
  // The swap also happens when decoding was cut short, so the decoded prefix is still scanned.
  bytes.swap(utf8);
  return decoding;
}

}  // namespace xml
}  // namespace plat
