// The JSON text form, pinned by golden texts, and the reader's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "rest_client/json_text_of.h"
#include "rest_client/json_text_reader.h"
#include "rest_client/json_text_writer.h"

namespace rest {
namespace {

// Reads the input into a fresh value and writes it back with no length limit, so each test can
// compare one text with another; a read that fails gives the marker "<not json>" in place of any
// text.
std::string roundTrip(const std::string& input) {
  JsonValue value;
  if (!readJsonText(input, value)) return "<not json>";
  return jsonTextOf(value);
}

// The writer's layout: members sorted by name, one element per line ended by CRLF, four spaces of
// indent per level, ": " after each name, and an empty object or array kept on one line as "{}" or
// "[]".
TEST(JsonTextWriter, GoldenLayouts) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"null", "null"},
      {"true", "true"},
      {"\"x\"", "\"x\""},
      {"{}", "{}"},
      {"[]", "[]"},
      {"{\"b\":1,\"a\":[]}", "{\r\n    \"a\": [],\r\n    \"b\": 1\r\n}"},
      {"[1,[2,{}],{\"k\":{\"z\":null,\"Z\":false}}]",
       "[\r\n    1,\r\n    [\r\n        2,\r\n        {}\r\n    ],\r\n    {\r\n        \"k\": {\r\n"
       "            \"Z\": false,\r\n            \"z\": null\r\n        }\r\n    }\r\n]"},
      // Code-point order: upper case before lower case, '_' between them.
      {"{\"b\":1,\"_\":2,\"B\":3,\"a\":4}",
       "{\r\n    \"B\": 3,\r\n    \"_\": 2,\r\n    \"a\": 4,\r\n    \"b\": 1\r\n}"},
      // Names beyond ASCII sort by code point (U+00E9 before U+4E2D before U+1F600).
      {"{\"\xF0\x9F\x98\x80\":1,\"\xE4\xB8\xAD\":2,\"\xC3\xA9\":3}",
       "{\r\n    \"\\u00e9\": 3,\r\n    \"\\u4e2d\": 2,\r\n    \"\\ud83d\\ude00\": 1\r\n}"},
  };
  // The input is streamed into the failure message so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(roundTrip(c.input), c.expected) << c.input;
}

// Five lines: the opening brace, the three members in name order errorCode, errorMessage,
// statusCode, and the closing brace.
TEST(JsonTextWriter, ErrorRecordIsFiveLines) {
  EXPECT_EQ(roundTrip("{\"statusCode\":200,\"errorMessage\":\"bad\",\"errorCode\":5}"),
            "{\r\n    \"errorCode\": 5,\r\n    \"errorMessage\": \"bad\",\r\n    \"statusCode\": 200\r\n}");
}

TEST(JsonTextWriter, TextEscapes) {
  const struct {
    std::string raw;
    const char* expected;
  } cases[] = {
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f", "\"\\u007f\""},
      {" ~", "\" ~\""},
      {"\xC3\xA9\xE2\x82\xAC", "\"\\u00e9\\u20ac\""},
      {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},
      {"\xEF\xBF\xBF", "\"\\uffff\""},
  };
  for (const auto& c : cases) EXPECT_EQ(writeJsonString(c.raw), c.expected);
}

// Each double gets the shortest digits that read back to the same value; an integral value gets
// ".0". Exponent form, with a sign and at least two digits, is used below 1e-4 (0.00001 gives
// "1e-05") and from 1e16 up, while 1e15 stays in fixed form. Negative zero keeps its sign, and the
// non-finite values become the bare words Infinity, -Infinity and NaN.
TEST(JsonTextWriter, Doubles) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e300, "1.5e+300"},
      {123.456, "123.456"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.2345e-7, "1.2345e-07"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.30000000000000004, "0.30000000000000004"},
      {123456789012345.6, "123456789012345.6"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  // The expected text labels the case, since the value itself prints poorly for NaN and negative
  // zero.
  for (const auto& c : cases) EXPECT_EQ(formatJsonDouble(c.value), c.expected) << c.expected;
}

// Integers of any length keep their digits rather than passing through a double, though "-0"
// becomes "0". A number with a fraction or an exponent becomes a double, so "1e5" comes back as
// "100000.0" and "2.50" as "2.5"; overflow gives an infinity and underflow 0.0. NaN and -Infinity
// are read as input, and whitespace around the value is skipped.
TEST(JsonTextReader, NumbersPassThrough) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-98765432109876543210", "-98765432109876543210"},
      {"-0", "0"},
      {"0", "0"},
      {"1e5", "100000.0"},
      {"1E+2", "100.0"},
      {"2.50", "2.5"},
      {"1e400", "Infinity"},
      {"-1e400", "-Infinity"},
      {"1e-400", "0.0"},
      {"NaN", "NaN"},
      {"-Infinity", "-Infinity"},
      {" \t\r\n7 \n", "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(roundTrip(c.input), c.expected) << c.input;
}

// Refused: empty or blank text, leading zeros, bare or plus signs, trailing commas, unquoted
// names, single quotes, two values, unknown or short escapes, a raw tab in a string, "-NaN",
// lower-case infinity, cut or overlong UTF-8, an encoded surrogate, a byte order mark with nothing
// after it, a member with no value, an unclosed array and letters after Infinity.
TEST(JsonTextReader, RejectsWhatIsNotJson) {
  const std::string cases[] = {
      "",           " ",           "nul",          "01",         "1.",        ".5",      "+1",
      "-",          "1e",          "[1,]",         "{\"a\":1,}", "{a:1}",     "'x'",     "[1 2]",
      "1 2",        "\"a",         "\"\\x\"",      "\"\\u12\"",  "\"\t\"",    "-NaN",    "infinity",
      "\"\xC3\"",   "\"\xED\xA0\x80\"", "\"\xC0\xAF\"", "\xEF\xBB\xBF", "{\"a\"}", "[",   "Infinityx",
  };
  for (const std::string& input : cases) {
    JsonValue value;
    EXPECT_FALSE(readJsonText(input, value)) << input;
  }
}

// A repeated name keeps only its last value, even when the two values are of different kinds, as
// an object followed by an array shows.
TEST(JsonTextReader, LastRepeatedMemberWins) {
  EXPECT_EQ(roundTrip("{\"a\":1,\"b\":2,\"a\":3}"), "{\r\n    \"a\": 3,\r\n    \"b\": 2\r\n}");
  EXPECT_EQ(roundTrip("{\"a\":{\"x\":1},\"a\":[]}"), "{\r\n    \"a\": []\r\n}");
}

// A valid escaped pair is joined into one code point and written back as a lower-case pair.
TEST(JsonTextReader, SurrogateEscapes) {
  EXPECT_EQ(roundTrip("\"\\uD83D\\uDE00\""), "\"\\ud83d\\ude00\"");
  // A lone surrogate is kept and written back as it came.
  EXPECT_EQ(roundTrip("\"\\ud800x\""), "\"\\ud800x\"");
  // A reversed pair is two lone surrogates, so each is kept as written.
  EXPECT_EQ(roundTrip("\"\\udc00\\ud800\""), "\"\\udc00\\ud800\"");
  // Upper-case hex is accepted on input, and "\/" is read as a plain slash and written unescaped.
  EXPECT_EQ(roundTrip("\"\\u00E9\\/\""), "\"\\u00e9/\"");
}

// UTF-8 with or without its mark, and UTF-16 and UTF-32 in both byte orders with or without a
// mark, all read to the same value.
TEST(JsonTextReader, Encodings) {
  const std::string text = "{\"a\":\"\xC3\xA9\"}";
  const std::string expected = "{\r\n    \"a\": \"\\u00e9\"\r\n}";
  // Widens ASCII to UTF-16 by pairing each byte with a zero byte, the zero first for big-endian.
  auto utf16 = [](const std::string& ascii, bool big) {
    std::string out;
    for (char c : ascii) {
      if (big) out += std::string(1, '\0') + c;
      else out += std::string(1, c) + '\0';
    }
    return out;
  };
  // Widens ASCII to UTF-32 with three zero bytes per character, before it for big-endian and after
  // it for little-endian.
  auto utf32 = [](const std::string& ascii, bool big) {
    std::string out;
    for (char c : ascii) out += big ? std::string(3, '\0') + c : std::string(1, c) + std::string(3, '\0');
    return out;
  };
  const std::string ascii = "{\"a\":\"x\"}";
  const std::string asciiExpected = "{\r\n    \"a\": \"x\"\r\n}";
  EXPECT_EQ(roundTrip(text), expected);
  EXPECT_EQ(roundTrip("\xEF\xBB\xBF" + text), expected);
  EXPECT_EQ(roundTrip(utf16(ascii, false)), asciiExpected);
  EXPECT_EQ(roundTrip(utf16(ascii, true)), asciiExpected);
  EXPECT_EQ(roundTrip("\xFF\xFE" + utf16(ascii, false)), asciiExpected);
  EXPECT_EQ(roundTrip("\xFE\xFF" + utf16(ascii, true)), asciiExpected);
  EXPECT_EQ(roundTrip(utf32(ascii, false)), asciiExpected);
  EXPECT_EQ(roundTrip(utf32(ascii, true)), asciiExpected);
  // The UTF-32LE mark FF FE 00 00 begins like the UTF-16LE mark FF FE, so this case and the one at
  // the UTF-16LE mark together show that the reader tells the two apart.
  EXPECT_EQ(roundTrip(std::string("\xFF\xFE\x00\x00", 4) + utf32(ascii, false)), asciiExpected);
  EXPECT_EQ(roundTrip(std::string("\x00\x00\xFE\xFF", 4) + utf32(ascii, true)), asciiExpected);
  // UTF-16 with a surrogate pair (U+1F600) and with a lone surrogate.
  const std::string bom = "\xFF\xFE";
  // The little-endian units D83D and DE00 form the pair for U+1F600.
  EXPECT_EQ(roundTrip(bom + utf16("\"", false) + std::string("\x3D\xD8\x00\xDE", 4) + utf16("\"", false)),
            "\"\\ud83d\\ude00\"");
  EXPECT_EQ(roundTrip(bom + utf16("\"", false) + std::string("\x3D\xD8", 2) + utf16("\"", false)), "<not json>");
  // One byte after the last whole UTF-16 unit leaves a partial unit, so the input is refused.
  EXPECT_EQ(roundTrip(utf16(ascii, false) + std::string(1, 'x')), "<not json>");
}

// Without a mark, only the first character's bytes tell the encoding: the
// characters after it may hold zero bytes or none at all.
TEST(JsonTextReader, EncodingFromTheFirstCharacterOnly) {
  // U+65E5 has no zero byte and U+0100 has a zero low byte, so only the first character's pattern
  // can choose the order; single digits have no later characters at all. In the last case '[' is
  // followed by a nonzero byte, so UTF-8 is chosen and the later zero byte is refused.
  const struct {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"UTF-16LE text of U+65E5", std::string("\x22\x00\xE5\x65\x22\x00", 6), "\"\\u65e5\""},
      {"UTF-16BE text of U+65E5", std::string("\x00\x22\x65\xE5\x00\x22", 6), "\"\\u65e5\""},
      {"UTF-16LE text of U+0100", std::string("\x22\x00\x00\x01\x22\x00", 6), "\"\\u0100\""},
      {"UTF-16BE text of U+0100", std::string("\x00\x22\x01\x00\x00\x22", 6), "\"\\u0100\""},
      {"UTF-16LE single digit", std::string("7\x00", 2), "7"},
      {"UTF-16BE single digit", std::string("\x00" "7", 2), "7"},
      {"UTF-32LE single digit", std::string("7\x00\x00\x00", 4), "7"},
      {"UTF-32BE single digit", std::string("\x00\x00\x00" "7", 4), "7"},
      {"UTF-8 with a zero byte later", std::string("[1,\x00]", 5), "<not json>"},
  };
  for (const auto& c : cases) EXPECT_EQ(roundTrip(c.bytes), c.expected) << c.name;
}

// Arrays and objects in turn, depth levels deep, with a scalar at the bottom.
std::string nested(size_t depth) {
  // Even levels open "[" and odd levels open "{\"k\":", so nested(3) is [{"k":[1]}].
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
  text += "1";
  // The count-down form i-- > 0 visits depth-1 down to 0 without the unsigned index wrapping
  // before the test.
  for (size_t i = depth; i-- > 0;) text += i % 2 == 0 ? "]" : "}";
  return text;
}

// The text form of nested(depth), laid out line by line here, independently
// of the writer.
std::string nestedText(size_t depth) {
  // Each opening is followed by CRLF and 4*(i+1) spaces, with the "k" name on odd levels; each
  // closing sits on its own line at 4*i spaces. For example, nestedText(2) is "[\r\n    {\r\n
  // \"k\": 1\r\n    }\r\n]".
  std::string text;
  for (size_t i = 0; i < depth; ++i) {
    text += i % 2 == 0 ? "[" : "{";
    text += "\r\n" + std::string(4 * (i + 1), ' ');
    if (i % 2 == 1) text += "\"k\": ";
  }
  text += "1";
  for (size_t i = depth; i-- > 0;) text += "\r\n" + std::string(4 * i, ' ') + (i % 2 == 0 ? "]" : "}");
  return text;
}

TEST(JsonTextReader, AnyDepthIsReadWithoutRecursion) {
  // Far deeper than a thread's stack would take with a frame per level.
  for (size_t depth : {size_t(513), size_t(100000), size_t(1000000)}) {
    JsonValue value;
    ASSERT_TRUE(readJsonText(nested(depth), value)) << depth;
    // Level 0 opens "[", so the root of every nested text is an array.
    EXPECT_EQ(value.root().type(), JsonRef::Type::Array);
  }
  JsonValue value;
  // Depth does not relax the grammar: a million unclosed brackets, and one bracket too many, are
  // both refused.
  EXPECT_FALSE(readJsonText(std::string(1000000, '['), value));
  EXPECT_FALSE(readJsonText(nested(100000) + "]", value));
}

TEST(JsonTextWriter, DeepValuesAreWrittenBackIdentical) {
  // Each depth is written, compared with the layout built here, read back and written again, which
  // must give the same text.
  for (size_t depth : {size_t(1), size_t(2), size_t(513), size_t(3000)}) {
    JsonValue value;
    ASSERT_TRUE(readJsonText(nested(depth), value)) << depth;
    const std::string text = jsonTextOf(value);
    // EXPECT_TRUE with == keeps a failure from printing both texts, which at depth 3000 run to
    // tens of megabytes.
    EXPECT_TRUE(text == nestedText(depth)) << depth;
    JsonValue again;
    ASSERT_TRUE(readJsonText(text, again)) << depth;
    EXPECT_TRUE(jsonTextOf(again) == text) << depth;
  }
}

// The text is measured before it is made: one that passes the limit is not
// made at all, however deep (100000 levels would take 40 GB).
TEST(JsonTextWriter, TextLongerThanTheLimitIsNotMade) {
  JsonValue value;
  ASSERT_TRUE(readJsonText("{\"b\":[1,2],\"a\":\"\\u00e9\"}", value));
  const std::string expected = "{\r\n    \"a\": \"\\u00e9\",\r\n    \"b\": [\r\n        1,\r\n        2\r\n    ]\r\n}";
  std::string text = "untouched";
  // The limit is the longest text allowed: one byte less than the expected size fails and leaves
  // the output string as it was, while exactly the size succeeds.
  EXPECT_FALSE(writeJsonText(value.root(), expected.size() - 1, text));
  EXPECT_EQ(text, "untouched");
  EXPECT_TRUE(writeJsonText(value.root(), expected.size(), text));
  EXPECT_EQ(text, expected);

  // At 100000 levels the indents alone come to about 4*10^10 bytes, far past the 1 GiB limit of 1
  // << 30, so writing fails and text keeps the earlier result.
  ASSERT_TRUE(readJsonText(nested(100000), value));
  EXPECT_FALSE(writeJsonText(value.root(), size_t{1} << 30, text));
  EXPECT_EQ(text, expected);
}

// The value's own accounting against its bound, 16 bytes for each byte of
// the text and 16 MiB besides, for the shapes that cost the most per byte;
// by design it stays within 5 times the text.
TEST(JsonValue, MemoryStaysWithinItsBound) {
  // Each shape is at least 2 MiB of text.
  const size_t target = size_t{2} << 20;
  // Repeats the item with commas between until the text reaches the target, then closes it.
  auto repeated = [target](const std::string& open, const std::string& item, const std::string& close) {
    std::string text = open + item;
    while (text.size() < target) text += "," + item;
    return text + close;
  };
  const struct {
    const char* name;
    std::string text;
  } shapes[] = {
      {"small numbers", repeated("[", "0", "]")},
      {"doubles", repeated("[", "1e5", "]")},
      {"empty arrays", repeated("[", "[]", "]")},
      {"empty texts", repeated("[", "\"\"", "]")},
      {"eight-byte texts", repeated("[", "\"abcdefgh\"", "]")},
      {"repeated members", repeated("{", "\"\":0", "}")},
      {"deep nesting", std::string(target / 2, '[') + std::string(target / 2, ']')},
      {"one long text", "\"" + std::string(target, 'x') + "\""},
  };
  for (const auto& shape : shapes) {
    JsonValue value;
    ASSERT_TRUE(readJsonText(shape.text, value)) << shape.name;
    // For a text of about 2 MiB the first bound is about 48 MiB and the tighter second bound about
    // 11 MiB.
    EXPECT_LE(value.bytesHeld(), 16 * shape.text.size() + (size_t{16} << 20)) << shape.name;
    EXPECT_LE(value.bytesHeld(), 5 * shape.text.size() + (size_t{1} << 20)) << shape.name;
  }
}

// find on an object returns the last member of that name; a name that is absent, or find on
// something that is not an object, gives a ref whose exists() is false. text() of an integer gives
// its digits.
TEST(JsonValue, FindTakesTheLastMemberOfAName) {
  JsonValue value;
  ASSERT_TRUE(readJsonText("{\"a\":1,\"b\":{\"a\":7},\"a\":[2],\"c\":null}", value));
  const JsonRef a = value.root().find("a");
  ASSERT_TRUE(a.exists());
  EXPECT_EQ(a.type(), JsonRef::Type::Array);
  EXPECT_EQ(value.root().find("b").find("a").text(), "7");
  EXPECT_EQ(value.root().find("c").type(), JsonRef::Type::Null);
  EXPECT_FALSE(value.root().find("d").exists());
  EXPECT_FALSE(value.root().find("b").find("a").find("x").exists());
}

// addMember copies the whole subtree behind a ref from another value, so the record still writes
// in full after the source is replaced by an empty value; the members are written sorted by name.
TEST(JsonValue, MembersAreCopiedWhole) {
  JsonValue source;
  ASSERT_TRUE(readJsonText("{\"m\":{\"long name here\":[1.5,\"a long text value\",12345678901,{}]}}", source));
  JsonValue record = JsonValue::makeObject();
  record.addMember("code", JsonValue::makeInteger(-12345678901LL).root());
  record.addMember("copy", source.root().find("m"));
  record.addMember("deep", source.root());
  source = JsonValue();
  EXPECT_EQ(jsonTextOf(record),
            "{\r\n    \"code\": -12345678901,\r\n    \"copy\": {\r\n        \"long name here\": [\r\n"
            "            1.5,\r\n            \"a long text value\",\r\n            12345678901,\r\n"
            "            {}\r\n        ]\r\n    },\r\n    \"deep\": {\r\n        \"m\": {\r\n"
            "            \"long name here\": [\r\n                1.5,\r\n"
            "                \"a long text value\",\r\n                12345678901,\r\n"
            "                {}\r\n            ]\r\n        }\r\n    }\r\n}");
}

}  // namespace
}  // namespace rest
