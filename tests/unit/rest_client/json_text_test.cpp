// The JSON text form, pinned by golden texts, and the reader's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "rest_client/json_text_reader.h"
#include "rest_client/json_text_writer.h"

namespace rest {
namespace {

std::string roundTrip(const std::string& input) {
  JsonValue value;
  if (!readJsonText(input, value)) return "<not json>";
  return writeJsonText(value);
}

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
  for (const auto& c : cases) EXPECT_EQ(roundTrip(c.input), c.expected) << c.input;
}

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
  for (const auto& c : cases) EXPECT_EQ(formatJsonDouble(c.value), c.expected) << c.expected;
}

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

TEST(JsonTextReader, LastRepeatedMemberWins) {
  EXPECT_EQ(roundTrip("{\"a\":1,\"b\":2,\"a\":3}"), "{\r\n    \"a\": 3,\r\n    \"b\": 2\r\n}");
  EXPECT_EQ(roundTrip("{\"a\":{\"x\":1},\"a\":[]}"), "{\r\n    \"a\": []\r\n}");
}

TEST(JsonTextReader, SurrogateEscapes) {
  EXPECT_EQ(roundTrip("\"\\uD83D\\uDE00\""), "\"\\ud83d\\ude00\"");
  // A lone surrogate is kept and written back as it came.
  EXPECT_EQ(roundTrip("\"\\ud800x\""), "\"\\ud800x\"");
  EXPECT_EQ(roundTrip("\"\\udc00\\ud800\""), "\"\\udc00\\ud800\"");
  EXPECT_EQ(roundTrip("\"\\u00E9\\/\""), "\"\\u00e9/\"");
}

TEST(JsonTextReader, Encodings) {
  const std::string text = "{\"a\":\"\xC3\xA9\"}";
  const std::string expected = "{\r\n    \"a\": \"\\u00e9\"\r\n}";
  auto utf16 = [](const std::string& ascii, bool big) {
    std::string out;
    for (char c : ascii) {
      if (big) out += std::string(1, '\0') + c;
      else out += std::string(1, c) + '\0';
    }
    return out;
  };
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
  EXPECT_EQ(roundTrip(std::string("\xFF\xFE\x00\x00", 4) + utf32(ascii, false)), asciiExpected);
  EXPECT_EQ(roundTrip(std::string("\x00\x00\xFE\xFF", 4) + utf32(ascii, true)), asciiExpected);
  // UTF-16 with a surrogate pair (U+1F600) and with a lone surrogate.
  const std::string bom = "\xFF\xFE";
  EXPECT_EQ(roundTrip(bom + utf16("\"", false) + std::string("\x3D\xD8\x00\xDE", 4) + utf16("\"", false)),
            "\"\\ud83d\\ude00\"");
  EXPECT_EQ(roundTrip(bom + utf16("\"", false) + std::string("\x3D\xD8", 2) + utf16("\"", false)), "<not json>");
  EXPECT_EQ(roundTrip(utf16(ascii, false) + std::string(1, 'x')), "<not json>");
}

// Without a mark, only the first character's bytes tell the encoding: the
// characters after it may hold zero bytes or none at all.
TEST(JsonTextReader, EncodingFromTheFirstCharacterOnly) {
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

TEST(JsonTextReader, NestingDepthIsBounded) {
  const std::string deepest = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  JsonValue value;
  EXPECT_TRUE(readJsonText(deepest, value));
  const std::string tooDeep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  EXPECT_FALSE(readJsonText(tooDeep, value));
  const std::string hostile = std::string(1000000, '[');
  EXPECT_FALSE(readJsonText(hostile, value));
}

}  // namespace
}  // namespace rest
