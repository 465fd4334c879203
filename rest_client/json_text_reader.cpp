/*
 * Turns a whole answer body into a JsonValue in two stages. readJsonText first settles the
 * encoding, from a mark or the zero-byte pattern, and brings the bytes to UTF-8: UTF-8 input is
 * checked in place, while UTF-16 or UTF-32 is decoded into a new string. Parser then walks that
 * text once, front to back, and reports each scalar, name and container opening or closing to a
 * JsonBuilder in document order. The builder both stores the value and keeps the chain of open
 * containers, which the parser queries instead of keeping its own stack. The caller's value is
 * replaced only after the whole document has parsed.
 */
#include "rest_client/json_text_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "rest_client/utf8.h"

namespace rest {

namespace {

enum class Encoding { Utf8, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

struct Detected {
  Encoding encoding;
  size_t bomSize;
};

bool startsWith(const std::string& bytes, const char* prefix, size_t length) {
  return bytes.size() >= length && bytes.compare(0, length, prefix, length) == 0;
}

// A mark names the encoding. Without one, the zero bytes around the first
// character decide, since a JSON text starts with an ASCII character: only
// that character's own bytes count, so a non-ASCII second character (a
// Japanese text sent as UTF-16) cannot hide the pattern.
Detected detectEncoding(const std::string& bytes) {
  // The UTF-32 LE mark is tested before the UTF-16 LE one, because FF FE is also its first two
  // bytes and would otherwise be taken for UTF-16.
  if (startsWith(bytes, "\xFF\xFE\x00\x00", 4)) return {Encoding::Utf32Le, 4};
  if (startsWith(bytes, "\x00\x00\xFE\xFF", 4)) return {Encoding::Utf32Be, 4};
  if (startsWith(bytes, "\xEF\xBB\xBF", 3)) return {Encoding::Utf8, 3};
  if (startsWith(bytes, "\xFF\xFE", 2)) return {Encoding::Utf16Le, 2};
  if (startsWith(bytes, "\xFE\xFF", 2)) return {Encoding::Utf16Be, 2};
  auto isZero = [&bytes](size_t i) { return bytes[i] == '\0'; };
  if (bytes.size() >= 4) {
    // A zero first byte means big-endian. For example, "{" is 00 7B in UTF-16 BE and 00 00 00 7B
    // in UTF-32 BE, so a second zero byte picks UTF-32.
    if (isZero(0)) return {isZero(1) ? Encoding::Utf32Be : Encoding::Utf16Be, 0};
    // A non-zero first byte followed by zeros means little-endian. "{" is 7B 00 in UTF-16 LE and
    // 7B 00 00 00 in UTF-32 LE, so three zeros after the first byte pick UTF-32. Inputs of one or
    // three bytes fall through to UTF-8.
    if (isZero(1)) return {isZero(2) && isZero(3) ? Encoding::Utf32Le : Encoding::Utf16Le, 0};
  } else if (bytes.size() == 2) {
    // A two-byte body can only be a one-character document in UTF-16, such as a single digit.
    if (isZero(0)) return {Encoding::Utf16Be, 0};
    if (isZero(1)) return {Encoding::Utf16Le, 0};
  }
  return {Encoding::Utf8, 0};
}

uint32_t byteAt(const std::string& bytes, size_t i) { return static_cast<unsigned char>(bytes[i]); }

// Appends the UTF-8 form of the UTF-16 units from start on. It fails on an odd byte count, on a
// low surrogate with no high one before it, and on a high surrogate without a low one after it.
bool decodeUtf16(const std::string& bytes, size_t start, bool bigEndian, std::string& out) {
  if ((bytes.size() - start) % 2 != 0) return false;
  auto unitAt = [&](size_t i) {
    return bigEndian ? (byteAt(bytes, i) << 8) | byteAt(bytes, i + 1) : (byteAt(bytes, i + 1) << 8) | byteAt(bytes, i);
  };
  for (size_t i = start; i < bytes.size(); i += 2) {
    uint32_t unit = unitAt(i);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 4 > bytes.size()) return false;
      const uint32_t low = unitAt(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      // Together with the loop's own step, this moves past both units of the pair.
      i += 2;
    }
    appendUtf8(unit, out);
  }
  return true;
}

bool decodeUtf32(const std::string& bytes, size_t start, bool bigEndian, std::string& out) {
  if ((bytes.size() - start) % 4 != 0) return false;
  for (size_t i = start; i < bytes.size(); i += 4) {
    const uint32_t code = bigEndian ? (byteAt(bytes, i) << 24) | (byteAt(bytes, i + 1) << 16) |
                                          (byteAt(bytes, i + 2) << 8) | byteAt(bytes, i + 3)
                                    : (byteAt(bytes, i + 3) << 24) | (byteAt(bytes, i + 2) << 16) |
                                          (byteAt(bytes, i + 1) << 8) | byteAt(bytes, i);
    // Values beyond the Unicode range, and surrogate values, which UTF-32 never carries, make the
    // whole body fail.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    appendUtf8(code, out);
  }
  return true;
}

// Reads the text in one pass, building the value as it goes. No recursion:
// the containers still open are remembered by the builder, inside the value.
class Parser {
 public:
  Parser(std::string_view text, JsonBuilder& builder) : text_(text), builder_(builder) {}

  bool parseDocument() {
    skipBlanks();
    for (;;) {
      // A value is due here.
      bool opened = false;
      if (!parseValue(opened)) return false;
      // The container was just opened. For an object, its first member name and colon have already
      // been read, so its first value is read next.
      if (opened) continue;
      // After a value: close containers until one goes on with another
      // element or member, or the document ends.
      for (;;) {
        skipBlanks();
        // Outside every container, the root value is complete. The document succeeds only if
        // nothing but blanks follows, so "1 2" fails here.
        if (!builder_.insideContainer()) return atEnd();
        // The text ended while a container was still open.
        if (atEnd()) return false;
        const bool inObject = builder_.insideObject();
        const char c = peek();
        if (c == (inObject ? '}' : ']')) {
          ++pos_;
          builder_.close();
          continue;
        }
        // Only a comma or the matching closer may follow a value inside a container. A trailing
        // comma as in [1,] fails later, because ']' does not start a value.
        if (c != ',') return false;
        ++pos_;
        skipBlanks();
        if (inObject && !parseMemberName()) return false;
        break;
      }
    }
  }

 private:
  std::string_view text_;
  JsonBuilder& builder_;
  size_t pos_ = 0;

  bool atEnd() const { return pos_ >= text_.size(); }
  // Precondition: not atEnd().
  char peek() const { return text_[pos_]; }

  void skipBlanks() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  // substr stops at the end of the text, so a word cut short by the end just compares unequal.
  bool consumeWord(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // A scalar is added whole; a container is opened, and closed again at once
  // when it is empty. opened says that its first value is due next.
  bool parseValue(bool& opened) {
    opened = false;
    if (atEnd()) return false;
    switch (peek()) {
      case '{': return openContainer(true, opened);
      case '[': return openContainer(false, opened);
      case '"': return parseText();
      case 't':
        if (!consumeWord("true")) return false;
        builder_.addBoolean(true);
        return true;
      case 'f':
        if (!consumeWord("false")) return false;
        builder_.addBoolean(false);
        return true;
      case 'n':
        if (!consumeWord("null")) return false;
        builder_.addNull();
        return true;
      case 'N':
        if (!consumeWord("NaN")) return false;
        builder_.addDouble(std::numeric_limits<double>::quiet_NaN());
        return true;
      case 'I':
        if (!consumeWord("Infinity")) return false;
        builder_.addDouble(std::numeric_limits<double>::infinity());
        return true;
      default:
        if (consumeWord("-Infinity")) {
          builder_.addDouble(-std::numeric_limits<double>::infinity());
          return true;
        }
        // Anything else, including a stray character, goes to parseNumber, which rejects what does
        // not start with '-' or a digit.
        return parseNumber();
    }
  }

  bool openContainer(bool object, bool& opened) {
    ++pos_;
    if (object) {
      builder_.openObject();
    } else {
      builder_.openArray();
    }
    skipBlanks();
    // An empty container is closed at once and reported as not opened, so parseDocument treats it
    // like a finished scalar.
    if (!atEnd() && peek() == (object ? '}' : ']')) {
      ++pos_;
      builder_.close();
      return true;
    }
    opened = true;
    // A non-empty object must begin with a member name.
    return !object || parseMemberName();
  }

  // The name, the colon and the blanks around it; the member's value is due.
  bool parseMemberName() {
    if (atEnd() || peek() != '"' || !parseText()) return false;
    skipBlanks();
    if (atEnd() || peek() != ':') return false;
    ++pos_;
    skipBlanks();
    return true;
  }

  bool parseText() {
    builder_.beginText();
    // The string is decoded straight into the builder's text buffer. On failure endText is never
    // called, but the whole read fails anyway.
    if (!parseString(builder_.textBuffer())) return false;
    builder_.endText();
    return true;
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads the four hex digits at at.
  bool readHex4(size_t at, uint32_t& code) const {
    if (at + 4 > text_.size()) return false;
    code = 0;
    for (size_t i = at; i < at + 4; ++i) {
      const int digit = hexValue(text_[i]);
      if (digit < 0) return false;
      // Example: "00e9" gives 0 * 16 + 0, then 0, then 14, then 14 * 16 + 9 = 233.
      code = code * 16 + static_cast<uint32_t>(digit);
    }
    return true;
  }

  // Bytes of 0x80 and above count as plain and are copied unchanged; the text was validated or
  // produced as UTF-8 before parsing.
  static bool isPlain(char c) { return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20; }

  // Appends the decoded text of the string at pos_ to out.
  bool parseString(std::string& out) {
    ++pos_;
    for (;;) {
      const size_t run = pos_;
      while (!atEnd() && isPlain(peek())) ++pos_;
      out.append(text_.data() + run, pos_ - run);
      if (atEnd()) return false;
      const char c = peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') return false;  // a control character
      ++pos_;
      if (atEnd()) return false;
      const char e = peek();
      ++pos_;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t code = 0;
          if (!readHex4(pos_, code)) return false;
          pos_ += 4;
          // A high surrogate followed by an escaped low one is one character;
          // any other surrogate stays as it is.
          uint32_t low = 0;
          if (code >= 0xD800 && code <= 0xDBFF && text_.substr(pos_, 2) == "\\u" && readHex4(pos_ + 2, low) &&
              low >= 0xDC00 && low <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            pos_ += 6;
          }
          appendUtf8(code, out);
          break;
        }
        default: return false;
      }
    }
  }

  bool isDigit(size_t at) const { return at < text_.size() && text_[at] >= '0' && text_[at] <= '9'; }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?
  bool parseNumber() {
    const size_t start = pos_;
    size_t at = pos_;
    if (text_[at] == '-') ++at;
    if (!isDigit(at)) return false;
    // A leading zero ends the integer part, so "01" reads as 0 and then fails on the stray 1 that
    // follows.
    if (text_[at] == '0') {
      ++at;
    } else {
      while (isDigit(at)) ++at;
    }
    bool isInteger = true;
    // A point without a digit after it is not part of the number, so "1." fails on the '.'.
    if (at < text_.size() && text_[at] == '.' && isDigit(at + 1)) {
      isInteger = false;
      ++at;
      while (isDigit(at)) ++at;
    }
    // An 'e' without exponent digits is likewise left unread, so "1e" fails on the 'e'.
    if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
      size_t e = at + 1;
      if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
      if (isDigit(e)) {
        isInteger = false;
        at = e;
        while (isDigit(at)) ++at;
      }
    }
    pos_ = at;
    const std::string_view literal = text_.substr(start, at - start);
    if (isInteger) {
      // Integers are kept as their digit text, whatever their length. Only the exact literal "-0"
      // is changed, so that a zero integer has one form; "-0.0" stays a double.
      builder_.addInteger(literal == "-0" ? std::string_view("0") : literal);
    } else {
      builder_.addDouble(toDouble(literal));
    }
    return true;
  }

  // Out of range reads as the nearest the double has: infinity or zero.
  static double toDouble(std::string_view literal) {
    double result = 0.0;
    const auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), result);
    (void)ptr;
    // from_chars leaves result untouched when the value is out of range, so the sign and the
    // decimal magnitude decide between infinity and zero.
    if (ec != std::errc::result_out_of_range) return result;
    const bool negative = literal[0] == '-';
    // Example: "1e400" has magnitude 1 + 400 = 401, which is positive, so infinity. "1e-400" has 1
    // - 400 = -399, so zero.
    const double magnitude = decimalMagnitude(literal) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
  }

  // Where the first non-zero digit stands relative to the decimal point,
  // counting the exponent: positive for values of 1 and more.
  static long long decimalMagnitude(std::string_view literal) {
    const size_t ePos = literal.find_first_of("eE");
    const std::string_view mantissa = literal.substr(0, ePos);
    long long exponent = 0;
    if (ePos != std::string_view::npos) {
      size_t i = ePos + 1;
      bool negative = false;
      if (literal[i] == '+' || literal[i] == '-') negative = literal[i++] == '-';
      for (; i < literal.size(); ++i) {
        // The cap keeps a very long exponent digit string from overflowing. Any magnitude that
        // large is out of range either way.
        exponent = std::min<long long>(exponent * 10 + (literal[i] - '0'), 1000000000LL);
      }
      if (negative) exponent = -exponent;
    }
    const size_t point = mantissa.find('.');
    const size_t integerEnd = point == std::string_view::npos ? mantissa.size() : point;
    long long position = 0;
    bool found = false;
    for (size_t i = 0; i < mantissa.size() && !found; ++i) {
      const char c = mantissa[i];
      if (c < '1' || c > '9') continue;
      found = true;
      // Example: in "0.005", integerEnd is 1 and the 5 sits at index 4, so the position is -(4 - 1
      // - 1) = -2. In "250", the 2 sits at index 0, so the position is 3.
      position = i < integerEnd ? static_cast<long long>(integerEnd - i) : -static_cast<long long>(i - integerEnd - 1);
    }
    return found ? position + exponent : 0;
  }
};

}  // namespace

bool readJsonText(const std::string& bytes, JsonValue& value) {
  const Detected detected = detectEncoding(bytes);
  // UTF-8, by far the usual case, is read where it stands, without a copy.
  std::string decoded;
  std::string_view text;
  bool ok = false;
  switch (detected.encoding) {
    case Encoding::Utf8:
      // The view points into bytes and skips the mark. It stays valid until parsing ends, because
      // bytes outlives this call.
      text = std::string_view(bytes).substr(detected.bomSize);
      ok = isValidUtf8(text);
      break;
    case Encoding::Utf16Le: ok = decodeUtf16(bytes, detected.bomSize, false, decoded); break;
    case Encoding::Utf16Be: ok = decodeUtf16(bytes, detected.bomSize, true, decoded); break;
    case Encoding::Utf32Le: ok = decodeUtf32(bytes, detected.bomSize, false, decoded); break;
    case Encoding::Utf32Be: ok = decodeUtf32(bytes, detected.bomSize, true, decoded); break;
  }
  if (!ok) return false;
  // decoded is kept in this frame until the parser is done with it.
  if (detected.encoding != Encoding::Utf8) text = decoded;
  JsonValue parsed;
  // The pool is reserved at the text's size.
  JsonBuilder builder(parsed, text.size());
  Parser parser(text, builder);
  if (!parser.parseDocument()) return false;
  // value is replaced only here, so a failed read leaves it as it was.
  value = std::move(parsed);
  return true;
}

}  // namespace rest
