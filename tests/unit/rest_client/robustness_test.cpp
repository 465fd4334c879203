// Damaged input must never crash the reader or the framing: every mutation of
// a good answer either parses or fails cleanly, and the framing always ends.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "rest_client/http_response.h"
#include "rest_client/json_text_reader.h"
#include "rest_client/json_text_of.h"

namespace rest {
namespace {

// Makes one to four edits, each replacing, deleting or inserting one random byte at a random
// position. The position range is rebuilt on every edit because the length changes, and the loop
// stops early if the text becomes empty.
std::string mutate(std::string text, std::mt19937& random) {
  std::uniform_int_distribution<int> edits(1, 4);
  const int count = edits(random);
  for (int i = 0; i < count && !text.empty(); ++i) {
    std::uniform_int_distribution<size_t> at(0, text.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    switch (random() % 3) {
      case 0: text[at(random)] = static_cast<char>(byte(random)); break;
      case 1: text.erase(at(random), 1); break;
      default: text.insert(at(random), 1, static_cast<char>(byte(random))); break;
    }
  }
  return text;
}

TEST(Robustness, MutatedJsonParsesOrFailsAndWritesBackAsAscii) {
  const std::string seeds[] = {
      "{\"components\":[{\"guid\":\"a\",\"n\":12345678901234567890,\"f\":1.5e-7,\"s\":\"\\ud83d\\ude00\\u00e9\"}]}",
      "[true,false,null,NaN,-Infinity,{\"a\":{\"b\":[[],{}]}}]",
  };
  // A fixed seed makes every round reproducible.
  std::mt19937 random(20240101);
  for (int round = 0; round < 20000; ++round) {
    const std::string input = mutate(seeds[round % 2], random);
    JsonValue value;
    // Input that fails to parse is an accepted outcome; only parsed values go on to be checked.
    if (!readJsonText(input, value)) continue;
    const std::string text = jsonTextOf(value);
    // Output may hold only printable ASCII plus CR and LF, so every non-ASCII character must come
    // out escaped.
    for (char c : text) ASSERT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c <= 0x7E)) << input;
    JsonValue again;
    ASSERT_TRUE(readJsonText(text, again)) << input;
    // Reading the output back and writing it again must give the same text.
    EXPECT_EQ(jsonTextOf(again), text);
  }
}

TEST(Robustness, MutatedAnswersAlwaysEndTheFraming) {
  const std::string seeds[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n{\"errorCode\":0}",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n{\"a\"\r\n3\r\n:1}\r\n0\r\n\r\n",
  };
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    const std::string input = mutate(seeds[round % 2], random);
    HttpResponseParser parser;
    // The whole mutated answer is fed at once, then the end of input is signalled; the parser must
    // report finished for any input.
    parser.feed(input.data(), input.size());
    parser.finish();
    ASSERT_TRUE(parser.finished()) << input;
  }
}

}  // namespace
}  // namespace rest
