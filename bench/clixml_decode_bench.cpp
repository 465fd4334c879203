// The decoding of PowerShell's serialized error stream (com::decodeCliXmlStream)
// on stream shapes that stress it, each beside the least any reader of the
// same text does (one pass that counts its line ends), interleaved run by
// run: a stream of nothing but "#< CLIXML" lines at two sizes (time must
// grow with the size, not its square), error documents side by side on
// one line, and one error record longer than 10,000,000 bytes.
//   clixml_decode_bench RUNS MIB        prints one line per shape
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/ps_streams.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kObjs = "<Objs Version=\"1.1.0.1\" xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">";

// Each marker followed by an empty line, as attempts killed before their
// first record leave them: every section holds something to look at.
std::string markers(size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "#< CLIXML\r\n\r\n";
  return text;
}

std::string documentsSideBySide(size_t bytes, size_t& documents) {
  std::string text = "#< CLIXML\r\n#< CLIXML\r\n";
  for (documents = 0; text.size() < bytes; ++documents) {
    text += kObjs + "<S S=\"Error\">Access is denied._x000D__x000A_</S></Objs>";
  }
  return text;
}

std::string longRecord(size_t bytes) {
  return "#< CLIXML\r\n" + kObjs + "<S S=\"Error\">" + std::string(bytes, 'x') + "_x000D__x000A_</S></Objs>";
}

double millis(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

size_t lineEnds(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

struct Shape {
  const char* name;
  std::string text;
  size_t expectedSize;  // of the decoded text
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: clixml_decode_bench RUNS MIB\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const size_t mib = static_cast<size_t>(std::atoi(argv[2])) << 20;
  size_t documents = 0;
  const std::string sideBySide = documentsSideBySide(mib, documents);
  const std::vector<Shape> shapes = {
      {"markers", markers(mib), 0},
      {"markers x2", markers(2 * mib), 0},
      {"documents side by side", sideBySide, documents * std::string("Access is denied.\n").size()},
      {"one record of 11,000,000 bytes", longRecord(11000000), 11000001},
  };
  std::printf("%-32s %12s %12s %12s %10s\n", "shape", "bytes", "decode ms", "floor ms", "ratio");
  for (const Shape& shape : shapes) {
    std::vector<double> decode;
    std::vector<double> floor;
    size_t decoded = 0;
    size_t counted = 0;
    for (int run = 0; run < runs; ++run) {
      const Clock::time_point start = Clock::now();
      decoded = com::decodeCliXmlStream(shape.text).size();
      const Clock::time_point middle = Clock::now();
      counted += lineEnds(shape.text);
      const Clock::time_point end = Clock::now();
      decode.push_back(millis(start, middle));
      floor.push_back(millis(middle, end));
    }
    std::printf("%-32s %12zu %12.2f %12.3f %10.0f%s\n", shape.name, shape.text.size(), median(decode), median(floor),
                median(decode) / std::max(median(floor), 0.001),
                decoded == shape.expectedSize ? "" : "  (decoded size differs)");
    if (counted == 0) return 1;
  }
  return 0;
}
