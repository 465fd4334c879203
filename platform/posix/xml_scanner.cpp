#include "xml_scanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "plat/utf8.h"

namespace plat {
namespace xml {

namespace {

// XmlLite's MaxElementDepth default. XmlLite reads the start tag of an
// element this many levels deep (the root is the first) and fails on the
// read after it, unless that element is empty.
constexpr size_t kMaxElementDepth = 256;

// More attributes than any element of the documents read here holds. The
// Windows build refuses the same, so that a document reads alike on both.
constexpr size_t kMostAttributes = 1000;

// Up to this many attribute names are checked against each other pair by
// pair; more are sorted first.
constexpr size_t kFewAttributes = 8;

struct CodeRange {
  uint32_t first;
  uint32_t last;
};

// XML 1.0 (fifth edition): NameStartChar, and what NameChar adds to it.
constexpr CodeRange kNameStartChars[] = {
    {':', ':'},       {'A', 'Z'},         {'_', '_'},         {'a', 'z'},         {0xC0, 0xD6},
    {0xD8, 0xF6},     {0xF8, 0x2FF},      {0x370, 0x37D},     {0x37F, 0x1FFF},    {0x200C, 0x200D},
    {0x2070, 0x218F}, {0x2C00, 0x2FEF},   {0x3001, 0xD7FF},   {0xF900, 0xFDCF},   {0xFDF0, 0xFFFD},
    {0x10000, 0xEFFFF},
};
constexpr CodeRange kMoreNameChars[] = {
    {'-', '-'}, {'.', '.'}, {'0', '9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040},
};

template <size_t N>
bool inRanges(const CodeRange (&ranges)[N], uint32_t code) {
  for (const CodeRange& range : ranges) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

bool isNameStartChar(uint32_t code) { return inRanges(kNameStartChars, code); }
bool isNameChar(uint32_t code) { return isNameStartChar(code) || inRanges(kMoreNameChars, code); }

// The Char production: what may stand anywhere in a document.
bool isXmlChar(uint32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The length of the character at text[at] when XML allows it there, else 0.
size_t charLength(const std::string& text, size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r' ? 1 : 0;
  size_t pos = at;
  uint32_t code = 0;
  if (!nextUtf8CodePoint(text, pos, code) || !isXmlChar(code)) return 0;
  return pos - at;
}

// The bytes at which a run of plain characters stops.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet byteSet(const char* bytes) {
  ByteSet set{};
  for (; *bytes != '\0'; ++bytes) set[static_cast<unsigned char>(*bytes)] = true;
  return set;
}

constexpr ByteSet kTextStops = byteSet("<&\r]");
constexpr ByteSet kDoubleQuotedStops = byteSet("\"<&\r\n\t");
constexpr ByteSet kSingleQuotedStops = byteSet("'<&\r\n\t");

// The references XML defines without a DTD.
struct PredefinedEntity {
  const char* name;
  char character;
};

constexpr PredefinedEntity kPredefinedEntities[] = {
    {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''},
};

int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends text[from, end) with each CR LF or lone CR read as LF.
void appendWithLineEnds(const std::string& text, size_t from, size_t end, std::string& out) {
  while (from < end) {
    const size_t cr = std::min(text.find('\r', from), end);
    out.append(text, from, cr - from);
    if (cr == end) return;
    out += '\n';
    from = cr + 1;
    if (from < end && text[from] == '\n') ++from;
  }
}

bool hasDuplicates(std::vector<std::string_view>& names) {
  if (names.size() <= kFewAttributes) {
    for (size_t i = 0; i < names.size(); ++i) {
      for (size_t j = i + 1; j < names.size(); ++j) {
        if (names[i] == names[j]) return true;
      }
    }
    return false;
  }
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) != names.end();
}

bool isVersionNumber(std::string_view value) {
  return value.size() > 2 && value.substr(0, 2) == "1." &&
         value.find_first_not_of("0123456789", 2) == std::string_view::npos;
}

bool isEncodingName(std::string_view value) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  return !value.empty() && std::strchr(kLetters, value[0]) != nullptr &&
         value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
             std::string_view::npos;
}

bool isYesOrNo(std::string_view value) { return value == "yes" || value == "no"; }

// The XML declaration's pseudo-attributes, in the order they must come.
struct DeclarationPart {
  const char* name;
  bool required;
  bool (*valid)(std::string_view);
};

constexpr DeclarationPart kDeclarationParts[] = {
    {"version", true, isVersionNumber},
    {"encoding", false, isEncodingName},
    {"standalone", false, isYesOrNo},
};

size_t nameEnd(const std::string& text, size_t from) {
  size_t at = from;
  while (at < text.size()) {
    size_t next = at;
    uint32_t code = 0;
    if (!nextUtf8CodePoint(text, next, code) || !(at == from ? isNameStartChar(code) : isNameChar(code))) break;
    at = next;
  }
  return at;
}

// A name with at most one colon, neither first nor last: its end, and the
// part after the colon; `from` when none stands there.
size_t qualifiedNameEnd(const std::string& text, size_t from, std::string_view& localName) {
  const size_t end = nameEnd(text, from);
  const std::string_view name(text.data() + from, end - from);
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) {
    localName = name;
    return end;
  }
  if (colon == 0 || colon + 1 == name.size() || name.find(':', colon + 1) != std::string_view::npos) return from;
  localName = name.substr(colon + 1);
  return end;
}

// Where the run of characters from `from` on stops: at a byte of `stops`, at
// a character XML does not allow, or at the end.
size_t plainCharsEnd(const std::string& text, size_t from, const ByteSet& stops) {
  size_t at = from;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (stops[byte]) break;
    // Printable ASCII, most of any document, needs no decoding.
    if (byte >= 0x20 && byte < 0x80) {
      ++at;
      continue;
    }
    const size_t length = charLength(text, at);
    if (length == 0) break;
    at += length;
  }
  return at;
}

bool validChars(const std::string& text, size_t from, size_t end) {
  for (size_t at = from; at < end;) {
    const size_t length = charLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

void setNode(Node& node, XmlNodeType type, std::string_view localName = {}, bool isEmpty = false) {
  node.type = type;
  node.localName = localName;
  node.isEmpty = isEmpty;
}

}  // namespace

Scanner::Scanner(std::string text, bool cutShort) : text_(std::move(text)), cutShort_(cutShort) {}

int Scanner::next() {
  if (state_ != kXmlRead) return state_;
  if (current_.type == XmlNodeType::kElement && !current_.isEmpty && open_.size() >= kMaxElementDepth) {
    return fail();
  }
  if (hasPending_) {
    std::swap(current_, pending_);
    hasPending_ = false;
    return kXmlRead;
  }
  if (pos_ == text_.size()) return finish();
  if (text_[pos_] == '<') return readMarkup(current_) ? kXmlRead : fail();
  // Character data is given once the markup after it is read whole: text
  // that a fault cuts off is not given, as XmlLite gives none it could not
  // finish.
  if (!readCharacterData(current_.value)) return fail();
  if (pos_ < text_.size()) {
    if (!readMarkup(pending_)) return fail();
    hasPending_ = true;
  } else if (!open_.empty() || cutShort_) {
    return fail();
  }
  setNode(current_, XmlNodeType::kText);
  return kXmlRead;
}

int Scanner::fail() {
  setNode(current_, XmlNodeType::kOther);
  return state_ = kXmlError;
}

int Scanner::finish() {
  setNode(current_, XmlNodeType::kOther);
  return state_ = rootSeen_ && open_.empty() && !cutShort_ ? kXmlEnd : kXmlError;
}

bool Scanner::readMarkup(Node& node) {
  if (text_.compare(pos_, 4, "<!--") == 0) return readComment(node);
  if (text_.compare(pos_, 9, "<![CDATA[") == 0) return readCdata(node);
  if (pos_ + 1 == text_.size()) return false;
  switch (text_[pos_ + 1]) {
    case '!':
      // A document type declaration, refused where it begins, or no markup at all.
      return false;
    case '?':
      return readProcessingInstruction(node);
    case '/':
      return readEndTag(node);
    default:
      return readStartTag(node);
  }
}

bool Scanner::readStartTag(Node& node) {
  const size_t nameStart = pos_ + 1;
  std::string_view localName;
  const size_t end = qualifiedNameEnd(text_, nameStart, localName);
  if (end == nameStart || (open_.empty() && rootSeen_)) return false;
  pos_ = end;
  if (!readAttributes(node)) return false;
  setNode(node, XmlNodeType::kElement, localName, node.isEmpty);
  rootSeen_ = true;
  if (!node.isEmpty) open_.emplace_back(text_.data() + nameStart, end - nameStart);
  return true;
}

bool Scanner::readAttributes(Node& node) {
  node.attributes.clear();
  node.attributeValues.clear();
  attributeNames_.clear();
  for (;;) {
    const size_t spaces = skipSpace();
    if (pos_ == text_.size()) return false;
    if (text_[pos_] == '>') {
      ++pos_;
      node.isEmpty = false;
      break;
    }
    if (text_.compare(pos_, 2, "/>") == 0) {
      pos_ += 2;
      node.isEmpty = true;
      break;
    }
    if (spaces == 0 || attributeNames_.size() == kMostAttributes) return false;
    Attribute attribute;
    const size_t nameStart = pos_;
    const size_t nameStop = qualifiedNameEnd(text_, nameStart, attribute.localName);
    if (nameStop == nameStart) return false;
    const std::string_view name(text_.data() + nameStart, nameStop - nameStart);
    attribute.qualified = attribute.localName.size() != name.size() || name == "xmlns";
    pos_ = nameStop;
    skipSpace();
    if (pos_ == text_.size() || text_[pos_] != '=') return false;
    ++pos_;
    skipSpace();
    if (pos_ == text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) return false;
    attribute.valueOffset = node.attributeValues.size();
    if (!readAttributeValue(node, text_[pos_])) return false;
    attribute.valueSize = node.attributeValues.size() - attribute.valueOffset;
    node.attributes.push_back(attribute);
    attributeNames_.push_back(name);
  }
  return !hasDuplicates(attributeNames_);
}

// An attribute's value as XML normalizes it: each white-space character,
// and each line end, written out reads as a space; references are expanded
// (a character reference to white space stays what it names).
bool Scanner::readAttributeValue(Node& node, char quote) {
  const ByteSet& stops = quote == '"' ? kDoubleQuotedStops : kSingleQuotedStops;
  std::string& out = node.attributeValues;
  ++pos_;
  for (;;) {
    const size_t at = plainCharsEnd(text_, pos_, stops);
    out.append(text_, pos_, at - pos_);
    pos_ = at;
    if (pos_ == text_.size()) return false;
    const char c = text_[pos_];
    if (c == quote) {
      ++pos_;
      return true;
    }
    if (c == '&') {
      if (!readReference(out)) return false;
    } else if (c == '\r' || c == '\n' || c == '\t') {
      out += ' ';
      ++pos_;
      if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    } else {
      // "<", or a character XML does not allow.
      return false;
    }
  }
}

bool Scanner::readEndTag(Node& node) {
  const size_t nameStart = pos_ + 2;
  std::string_view localName;
  const size_t end = qualifiedNameEnd(text_, nameStart, localName);
  const std::string_view name(text_.data() + nameStart, end - nameStart);
  if (end == nameStart || open_.empty() || open_.back() != name) return false;
  pos_ = end;
  skipSpace();
  if (pos_ == text_.size() || text_[pos_] != '>') return false;
  ++pos_;
  open_.pop_back();
  setNode(node, XmlNodeType::kEndElement, localName);
  return true;
}

bool Scanner::readComment(Node& node) {
  const size_t from = pos_ + 4;
  // "--" may stand only where the comment ends.
  const size_t dashes = text_.find("--", from);
  if (dashes == std::string::npos || text_.compare(dashes, 3, "-->") != 0 || !validChars(text_, from, dashes)) {
    return false;
  }
  pos_ = dashes + 3;
  setNode(node, XmlNodeType::kOther);
  return true;
}

bool Scanner::readProcessingInstruction(Node& node) {
  const size_t targetStart = pos_ + 2;
  const size_t targetEnd = nameEnd(text_, targetStart);
  if (targetEnd == targetStart) return false;
  const std::string_view target(text_.data() + targetStart, targetEnd - targetStart);
  // The XML declaration, and only at the very start. Other letter cases of
  // "xml" are reserved too, but read as instructions, as Wine's XmlLite reads them.
  if (target == "xml") return pos_ == 0 && readXmlDeclaration(node);
  const size_t close = text_.find("?>", targetEnd);
  if (close == std::string::npos || (close != targetEnd && !isSpace(text_[targetEnd])) ||
      !validChars(text_, targetEnd, close)) {
    return false;
  }
  pos_ = close + 2;
  setNode(node, XmlNodeType::kOther);
  return true;
}

bool Scanner::readXmlDeclaration(Node& node) {
  pos_ += 5;
  for (const DeclarationPart& part : kDeclarationParts) {
    const size_t before = pos_;
    const size_t nameSize = std::strlen(part.name);
    if (skipSpace() == 0 || text_.compare(pos_, nameSize, part.name) != 0) {
      if (part.required) return false;
      pos_ = before;
      continue;
    }
    pos_ += nameSize;
    skipSpace();
    if (pos_ == text_.size() || text_[pos_] != '=') return false;
    ++pos_;
    skipSpace();
    if (pos_ == text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) return false;
    const size_t close = text_.find(text_[pos_], pos_ + 1);
    if (close == std::string::npos || !part.valid(std::string_view(text_.data() + pos_ + 1, close - pos_ - 1))) {
      return false;
    }
    pos_ = close + 1;
  }
  skipSpace();
  if (text_.compare(pos_, 2, "?>") != 0) return false;
  pos_ += 2;
  setNode(node, XmlNodeType::kOther);
  return true;
}

bool Scanner::readCdata(Node& node) {
  const size_t from = pos_ + 9;
  const size_t close = text_.find("]]>", from);
  if (open_.empty() || close == std::string::npos || !validChars(text_, from, close)) return false;
  node.value.clear();
  appendWithLineEnds(text_, from, close, node.value);
  pos_ = close + 3;
  setNode(node, XmlNodeType::kText);
  return true;
}

// Up to the next markup or the end: outside the root only white space.
bool Scanner::readCharacterData(std::string& out) {
  out.clear();
  const bool inRoot = !open_.empty();
  for (;;) {
    const size_t at = plainCharsEnd(text_, pos_, kTextStops);
    if (!inRoot && !std::all_of(text_.begin() + pos_, text_.begin() + at, isSpace)) return false;
    out.append(text_, pos_, at - pos_);
    pos_ = at;
    if (pos_ == text_.size()) return true;
    const char c = text_[pos_];
    if (c == '<') return true;
    if (c == '\r') {
      out += '\n';
      ++pos_;
      if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    } else if (c == '&' && inRoot) {
      if (!readReference(out)) return false;
    } else if (c == ']' && inRoot && text_.compare(pos_, 3, "]]>") != 0) {
      out += ']';
      ++pos_;
    } else {
      return false;
    }
  }
}

// "&name;" of a predefined entity, or "&#n;" / "&#xh;" of a character XML
// allows, appended as the character.
bool Scanner::readReference(std::string& out) {
  if (text_.compare(pos_, 2, "&#") == 0) {
    size_t at = pos_ + 2;
    const bool hex = at < text_.size() && text_[at] == 'x';
    if (hex) ++at;
    const size_t digitsStart = at;
    uint32_t code = 0;
    for (int digit; at < text_.size() && (digit = digitValue(text_[at], hex)) >= 0; ++at) {
      code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
      if (code > 0x10FFFF) return false;
    }
    if (at == digitsStart || at == text_.size() || text_[at] != ';' || !isXmlChar(code)) return false;
    appendUtf8(code, out);
    pos_ = at + 1;
    return true;
  }
  const size_t nameStart = pos_ + 1;
  const size_t end = nameEnd(text_, nameStart);
  if (end == nameStart || end == text_.size() || text_[end] != ';') return false;
  const std::string_view name(text_.data() + nameStart, end - nameStart);
  for (const PredefinedEntity& entity : kPredefinedEntities) {
    if (name == entity.name) {
      out += entity.character;
      pos_ = end + 1;
      return true;
    }
  }
  // Any other entity would need a DTD to declare it.
  return false;
}

size_t Scanner::skipSpace() {
  const size_t from = pos_;
  while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
  return pos_ - from;
}

}  // namespace xml
}  // namespace plat
