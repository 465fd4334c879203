#include "rest_client/json_text_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "rest_client/utf8.h"

namespace rest {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kIndent = 4;
constexpr char kHexDigits[] = "0123456789abcdef";

// Counts the bytes of the text, and stops counting past the limit.
class CountingSink {
 public:
  explicit CountingSink(size_t limit) : limit_(limit) {}
  void put(std::string_view text) { add(text.size()); }
  void put(char) { add(1); }
  void blanks(size_t count) { add(count); }
  bool full() const { return over_; }
  size_t count() const { return count_; }

 private:
  void add(size_t bytes) {
    if (over_ || bytes > limit_ - count_) {
      over_ = true;
      return;
    }
    count_ += bytes;
  }

  size_t limit_;
  size_t count_ = 0;
  bool over_ = false;
};

class StringSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void put(std::string_view text) { out_.append(text); }
  void put(char c) { out_.push_back(c); }
  void blanks(size_t count) { out_.append(count, ' '); }
  bool full() const { return false; }

 private:
  std::string& out_;
};

// Appends the escape of one code point to buffer; returns its length.
size_t escapeCodePoint(uint32_t code, char* buffer) {
  auto unicodeEscape = [](uint32_t unit, char* at) {
    at[0] = '\\';
    at[1] = 'u';
    for (int i = 0; i < 4; ++i) at[2 + i] = kHexDigits[(unit >> (12 - 4 * i)) & 0xF];
  };
  const char* shortForm = nullptr;
  switch (code) {
    case '"': shortForm = "\\\""; break;
    case '\\': shortForm = "\\\\"; break;
    case '\b': shortForm = "\\b"; break;
    case '\f': shortForm = "\\f"; break;
    case '\n': shortForm = "\\n"; break;
    case '\r': shortForm = "\\r"; break;
    case '\t': shortForm = "\\t"; break;
    default: break;
  }
  if (shortForm != nullptr) {
    buffer[0] = shortForm[0];
    buffer[1] = shortForm[1];
    return 2;
  }
  if (code >= 0x20 && code <= 0x7E) {
    buffer[0] = static_cast<char>(code);
    return 1;
  }
  if (code >= 0x10000) {
    const uint32_t offset = code - 0x10000;
    unicodeEscape(0xD800 + (offset >> 10), buffer);
    unicodeEscape(0xDC00 + (offset & 0x3FF), buffer + 6);
    return 12;
  }
  unicodeEscape(code, buffer);
  return 6;
}

bool isPlainAscii(char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; }

template <class Sink>
void putString(std::string_view utf8, Sink& sink) {
  sink.put('"');
  size_t pos = 0;
  while (pos < utf8.size()) {
    // Runs of plain ASCII, the bulk of most texts, go out as they are.
    const size_t run = pos;
    while (pos < utf8.size() && isPlainAscii(utf8[pos])) ++pos;
    if (pos > run) sink.put(utf8.substr(run, pos - run));
    if (pos == utf8.size()) break;
    char buffer[12];
    sink.put(std::string_view(buffer, escapeCodePoint(nextCodePoint(utf8, pos), buffer)));
  }
  sink.put('"');
}

// One open array or object: what is left of it to write.
struct Frame {
  bool object;
  bool first = true;
  JsonCursor cursor;
  std::vector<size_t> places;  // objects: the members to write, in order (cursor places)
  size_t next = 0;             // objects: the next of places
};

// The members of an object in code-point order of their names; of a repeated
// name only the last read. Kept as cursor places, 8 bytes a member.
std::vector<size_t> sortedMemberPlaces(JsonRef object) {
  std::vector<size_t> places;
  for (JsonCursor cursor(object); !cursor.atEnd(); cursor.next()) places.push_back(cursor.place());
  // std::string_view compares as unsigned bytes, and UTF-8 byte order is code-point order.
  JsonCursor a(object);
  JsonCursor b(object);
  auto nameAt = [](JsonCursor& cursor, size_t place) {
    cursor.seek(place);
    return cursor.name();
  };
  std::stable_sort(places.begin(), places.end(),
                   [&](size_t x, size_t y) { return nameAt(a, x) < nameAt(b, y); });
  size_t kept = 0;
  for (size_t i = 0; i < places.size(); ++i) {
    if (i + 1 < places.size() && nameAt(a, places[i]) == nameAt(b, places[i + 1])) continue;
    places[kept++] = places[i];
  }
  places.resize(kept);
  return places;
}

// Writes a scalar or an empty container whole; opens a container that has
// something in it, for the loop in writeValue to fill.
template <class Sink>
void putOrOpen(JsonRef value, std::vector<Frame>& frames, Sink& sink) {
  switch (value.type()) {
    case JsonRef::Type::Null: sink.put("null"); return;
    case JsonRef::Type::Boolean: sink.put(value.boolean() ? "true" : "false"); return;
    case JsonRef::Type::Integer: sink.put(value.text()); return;
    case JsonRef::Type::Double: sink.put(formatJsonDouble(value.number())); return;
    case JsonRef::Type::String: putString(value.text(), sink); return;
    case JsonRef::Type::Array:
    case JsonRef::Type::Object: break;
  }
  const bool object = value.type() == JsonRef::Type::Object;
  JsonCursor cursor(value);
  if (cursor.atEnd()) {
    sink.put(object ? "{}" : "[]");
    return;
  }
  sink.put(object ? '{' : '[');
  frames.push_back(Frame{object, true, cursor, object ? sortedMemberPlaces(value) : std::vector<size_t>(), 0});
}

// The text form without recursion: the frames of the open containers are the
// stack. The caller's sink stops the walk once it is full.
template <class Sink>
void writeValue(JsonRef root, Sink& sink) {
  std::vector<Frame> frames;
  putOrOpen(root, frames, sink);
  while (!frames.empty() && !sink.full()) {
    Frame& frame = frames.back();
    const size_t depth = frames.size();  // of the frame's elements or members
    const bool more = frame.object ? frame.next < frame.places.size() : !frame.cursor.atEnd();
    if (!more) {
      sink.put(kLineEnd);
      sink.blanks((depth - 1) * kIndent);
      sink.put(frame.object ? '}' : ']');
      frames.pop_back();
      continue;
    }
    if (!frame.first) sink.put(',');
    frame.first = false;
    sink.put(kLineEnd);
    sink.blanks(depth * kIndent);
    JsonRef value;
    if (frame.object) {
      frame.cursor.seek(frame.places[frame.next++]);
      putString(frame.cursor.name(), sink);
      sink.put(": ");
      value = frame.cursor.value();
    } else {
      value = frame.cursor.value();
      frame.cursor.next();
    }
    putOrOpen(value, frames, sink);  // may add a frame: frame is not used after this
  }
}

}  // namespace

bool writeJsonText(JsonRef value, size_t limit, std::string& out) {
  CountingSink counter(limit);
  writeValue(value, counter);
  if (counter.full()) return false;
  std::string text;
  text.reserve(counter.count());
  StringSink sink(text);
  writeValue(value, sink);
  out = std::move(text);
  return true;
}

std::string writeJsonString(std::string_view utf8) {
  std::string out;
  StringSink sink(out);
  putString(utf8, sink);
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
