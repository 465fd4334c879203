#include "rest_client/json_text_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "rest_client/utf8.h"

namespace rest {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr size_t kIndent = 4;
constexpr char kHexDigits[] = "0123456789abcdef";

void appendUnicodeEscape(uint32_t unit, std::string& out) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHexDigits[(unit >> shift) & 0xF]);
}

void appendEscaped(uint32_t code, std::string& out) {
  switch (code) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (code >= 0x20 && code <= 0x7E) {
    out.push_back(static_cast<char>(code));
  } else if (code >= 0x10000) {
    const uint32_t offset = code - 0x10000;
    appendUnicodeEscape(0xD800 + (offset >> 10), out);
    appendUnicodeEscape(0xDC00 + (offset & 0x3FF), out);
  } else {
    appendUnicodeEscape(code, out);
  }
}

void appendIndent(size_t depth, std::string& out) { out.append(depth * kIndent, ' '); }

void appendValue(const JsonValue& value, size_t depth, std::string& out);

void appendArray(const JsonValue& value, size_t depth, std::string& out) {
  if (value.elements.empty()) {
    out += "[]";
    return;
  }
  out += "[";
  for (size_t i = 0; i < value.elements.size(); ++i) {
    out += kLineEnd;
    appendIndent(depth + 1, out);
    appendValue(value.elements[i], depth + 1, out);
    if (i + 1 < value.elements.size()) out += ",";
  }
  out += kLineEnd;
  appendIndent(depth, out);
  out += "]";
}

void appendObject(const JsonValue& value, size_t depth, std::string& out) {
  if (value.members.empty()) {
    out += "{}";
    return;
  }
  // std::string compares as unsigned bytes, and UTF-8 byte order is code-point order.
  std::vector<const JsonMember*> sorted;
  sorted.reserve(value.members.size());
  for (const JsonMember& member : value.members) sorted.push_back(&member);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const JsonMember* a, const JsonMember* b) { return a->name < b->name; });
  out += "{";
  for (size_t i = 0; i < sorted.size(); ++i) {
    out += kLineEnd;
    appendIndent(depth + 1, out);
    out += writeJsonString(sorted[i]->name);
    out += ": ";
    appendValue(sorted[i]->value, depth + 1, out);
    if (i + 1 < sorted.size()) out += ",";
  }
  out += kLineEnd;
  appendIndent(depth, out);
  out += "}";
}

void appendValue(const JsonValue& value, size_t depth, std::string& out) {
  switch (value.type) {
    case JsonValue::Type::Null: out += "null"; break;
    case JsonValue::Type::Boolean: out += value.boolean ? "true" : "false"; break;
    case JsonValue::Type::Integer: out += value.text; break;
    case JsonValue::Type::Double: out += formatJsonDouble(value.number); break;
    case JsonValue::Type::String: out += writeJsonString(value.text); break;
    case JsonValue::Type::Array: appendArray(value, depth, out); break;
    case JsonValue::Type::Object: appendObject(value, depth, out); break;
  }
}

}  // namespace

std::string writeJsonText(const JsonValue& value) {
  std::string out;
  appendValue(value, 0, out);
  return out;
}

std::string writeJsonString(const std::string& utf8) {
  std::string out = "\"";
  size_t pos = 0;
  while (pos < utf8.size()) appendEscaped(nextCodePoint(utf8, pos), out);
  out += "\"";
  return out;
}

// Shortest digits that read back to the same double, laid out in plain
// notation while the decimal exponent is from -4 to 15 (always with a
// fraction), else as one digit, an optional fraction and a signed exponent of
// at least two digits.
std::string formatJsonDouble(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
  const std::string scientific(buffer, result.ptr);
  const size_t ePos = scientific.find('e');
  std::string mantissa = scientific.substr(0, ePos);
  const int exponent = std::atoi(scientific.c_str() + ePos + 1);
  std::string sign;
  if (!mantissa.empty() && mantissa[0] == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  if (exponent < -4 || exponent > 15) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    const std::string exponentDigits = std::to_string(std::abs(exponent));
    if (exponentDigits.size() < 2) out += "0";
    return out + exponentDigits;
  }
  if (exponent < 0) return sign + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  const size_t integerDigits = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= integerDigits) {
    return sign + digits + std::string(integerDigits - digits.size(), '0') + ".0";
  }
  return sign + digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
}

}  // namespace rest
