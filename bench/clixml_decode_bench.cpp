// The decoding of PowerShell's serialized error stream (com::decodeCliXmlStream)
// on one stream shape at a row of sizes, to show how its time grows with the
// size: each size's decode beside the least any reader of the same text does
// (one pass that counts its line ends), interleaved run by run, medians of
// N runs, and the ratio of each size's time to the previous size's (about the
// ratio of the sizes when the time grows linearly, its square when it grows
// with the square of the size).
//
// One shape per process: an XML reader that crashes on a shape (Wine's
// XmlLite does on a long comment) ends that shape's row and no other.
//   clixml_decode_bench --list                 prints the shapes, one a line
//   clixml_decode_bench --header               prints the table's header
//   clixml_decode_bench [--runs N] [--sizes MIB,...] [--budget S] [--limit S] SHAPE
//                                              prints one table row per size
//   (defaults: 5 runs, 1,2,4,8 MiB, budget 20 s, limit 60 s)
// The time of one shape is kept in bounds two ways: a size's runs stop once
// they took more than the budget together, and then the shape's larger sizes
// are skipped; a single run that takes longer than the limit is not waited
// for (the row says so and the process ends).
// Each row's first cells are written before its decode starts, so that a
// crash leaves a row for the caller to finish.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ps_streams.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kMarker = "#< CLIXML\r\n";
const std::string kObjs = "<Objs Version=\"1.1.0.1\" xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">";
const std::string kDeniedRecord = "<S S=\"Error\">Access is denied._x000D__x000A_</S></Objs>";
const size_t kDeniedDecodedSize = std::string("Access is denied.\n").size();

// A stream of about `bytes` bytes and the size its decoded text must have.
struct Stream {
  std::string text;
  size_t expectedSize = 0;
};

// `head`, then `unit` repeated until the stream with `tail` reaches `bytes`,
// then `tail`. Its decoded text holds `decodedPerUnit` bytes a unit and
// `decodedFixed` more.
Stream filled(size_t bytes, const std::string& head, const std::string& unit, const std::string& tail,
              size_t decodedPerUnit = 0, size_t decodedFixed = 0) {
  Stream stream;
  const size_t body = bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 0;
  const size_t units = (body + unit.size() - 1) / unit.size();
  stream.text = head;
  stream.text.reserve(head.size() + units * unit.size() + tail.size());
  for (size_t k = 0; k < units; ++k) stream.text += unit;
  stream.text += tail;
  stream.expectedSize = units * decodedPerUnit + decodedFixed;
  return stream;
}

const std::string kDocumentHead = kMarker + kObjs;

// An error record of 1,000 attributes, as many as an element may have:
// libxml2 checks each attribute of a start tag against all before it.
std::string crowdedRecord() {
  std::string record = "<S S=\"Error\"";
  for (int i = 1; i < 1000; ++i) record += " a" + std::to_string(i) + "=\"\"";
  return record + ">x</S>";
}

// One error record of plain text with its line end.
Stream longRecord(size_t bytes) {
  return filled(bytes, kDocumentHead + "<S S=\"Error\">", "x", "_x000D__x000A_</S></Objs>", 1, 1);
}

// One start tag of distinct attributes filling the size, far more than an
// element may have: refused where it begins.
Stream attributes(size_t bytes) {
  Stream stream;
  stream.text = kDocumentHead + "<S";
  for (size_t i = 0; stream.text.size() < bytes; ++i) stream.text += " a" + std::to_string(i) + "=\"\"";
  stream.text += ">x</S></Objs>";
  return stream;
}

struct Shape {
  const char* name;
  Stream (*make)(size_t bytes);
  // Zero: the sizes asked for. Else the one size this shape is about.
  size_t fixedBytes;
};

// The record of 11,000,000 bytes of text is longer than libxml2 reads a
// text unless told otherwise (10,000,000 bytes): it must come out whole.
const Shape kShapes[] = {
    // A string record whose attribute value is nothing but '>' (well formed:
    // '>' needs no escape in a value).
    {"gt-attribute", [](size_t b) { return filled(b, kDocumentHead + "<S S=\"Error\" N=\"", ">", "\">x</S></Objs>", 0, 1); },
     0},
    // A comment and a processing instruction of "x>" repeated inside <Objs>.
    {"comment", [](size_t b) { return filled(b, kDocumentHead + "<!--", "x>", "--></Objs>"); }, 0},
    {"pi", [](size_t b) { return filled(b, kDocumentHead + "<?pi ", "x>", "?></Objs>"); }, 0},
    // The same three cut short, as a PowerShell killed mid-write leaves them.
    {"open-attribute", [](size_t b) { return filled(b, kDocumentHead + "<S S=\"", "x>", ""); }, 0},
    {"open-comment", [](size_t b) { return filled(b, kDocumentHead + "<!--", "x>", ""); }, 0},
    {"open-pi", [](size_t b) { return filled(b, kDocumentHead + "<?pi ", "x>", ""); }, 0},
    {"record", longRecord, 0},
    // Short error documents one right after another on one line, after two
    // markers (a PowerShell started by PowerShell): one XML reader each.
    {"side-by-side", [](size_t b) { return filled(b, kMarker + kMarker, kObjs + kDeniedRecord, "", kDeniedDecodedSize); },
     0},
    // Nothing but markers, each followed by an empty line, as attempts killed
    // before their first record leave them.
    {"markers", [](size_t b) { return filled(b, "", kMarker + "\r\n", ""); }, 0},
    {"crowded-records", [](size_t b) { return filled(b, kDocumentHead, crowdedRecord(), "</Objs>", 1); }, 0},
    {"attributes", attributes, 0},
    {"record-11000000", longRecord, 11000000},
};

double millis(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

size_t lineEnds(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The table: a Markdown table whose columns also line up as plain text.
// The last column says whether the decoded text had the size it must have,
// or why a size has no figures.
constexpr char kHeader[] =
    "| shape           |    MiB |      bytes | runs |    decode ms | x previous |  floor ms | result |\n"
    "|-----------------|--------|------------|------|--------------|------------|-----------|--------|\n";

std::string mibText(size_t bytes) {
  char text[32];
  const double mib = static_cast<double>(bytes) / (1 << 20);
  if (mib == std::floor(mib)) {
    std::snprintf(text, sizeof text, "%.0f", mib);
  } else {
    std::snprintf(text, sizeof text, "%.3g", mib);
  }
  return text;
}

// What a row begins with, written before the decode starts.
void printRowStart(const char* shape, size_t targetBytes, size_t bytes) {
  std::printf("| %-15s | %6s | %10zu | ", shape, mibText(targetBytes).c_str(), bytes);
}

// Watches the run in progress: one that takes longer than the limit ends
// the process, after its row and those of the sizes left are written. Its
// row gives the limit as the least the run would have taken.
class Watchdog {
 public:
  explicit Watchdog(double limitSeconds) : limit_(limitSeconds) {
    thread_ = std::thread([this] { watch(); });
    thread_.detach();
  }

  // `previous`: the previous size's median in ms, 0 when it has none.
  void start(double previous, std::vector<std::string> rowsLeft) {
    std::lock_guard<std::mutex> lock(mutex_);
    previous_ = previous;
    rowsLeft_ = std::move(rowsLeft);
    started_ = Clock::now();
    running_ = true;
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }

 private:
  void watch() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::lock_guard<std::mutex> lock(mutex_);
      if (!running_ || millis(Clock::now() - started_) < limit_ * 1000) continue;
      char least[32];
      std::snprintf(least, sizeof least, "> %.0f", limit_ * 1000);
      char ratio[32] = "-";
      if (previous_ > 0) std::snprintf(ratio, sizeof ratio, "> %.0f", limit_ * 1000 / previous_);
      std::printf("%4s | %12s | %10s | %9s | stopped (a run passed the %.0f s limit) |\n", "0", least, ratio, "-",
                  limit_);
      for (const std::string& row : rowsLeft_) std::fputs(row.c_str(), stdout);
      std::fflush(stdout);
      std::_Exit(0);
    }
  }

  const double limit_;
  std::mutex mutex_;
  bool running_ = false;
  double previous_ = 0;
  Clock::time_point started_;
  std::vector<std::string> rowsLeft_;
  std::thread thread_;
};

std::string skippedRow(const char* shape, size_t targetBytes) {
  char row[256];
  std::snprintf(row, sizeof row, "| %-15s | %6s | %10s | %4s | %12s | %10s | %9s | skipped (previous size over budget) |\n",
                shape, mibText(targetBytes).c_str(), "-", "-", "-", "-", "-");
  return row;
}

bool parseSizes(const char* list, std::vector<size_t>& sizes) {
  sizes.clear();
  std::string text = list;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    char* end = nullptr;
    const double mib = std::strtod(item.c_str(), &end);
    if (item.empty() || *end != '\0' || !(mib > 0)) return false;
    sizes.push_back(static_cast<size_t>(std::llround(mib * (1 << 20))));
    at = comma + 1;
  }
  return !sizes.empty();
}

int usage() {
  std::fprintf(stderr,
               "usage: clixml_decode_bench --list | --header |\n"
               "       clixml_decode_bench [--runs N] [--sizes MIB,...] [--budget S] [--limit S] SHAPE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<size_t> sizes;
  parseSizes("1,2,4,8", sizes);
  double budget = 20;
  double limit = 60;
  const Shape* shape = nullptr;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    const bool hasValue = k + 1 < argc;
    if (arg == "--list") {
      for (const Shape& each : kShapes) std::printf("%s\n", each.name);
      return 0;
    } else if (arg == "--header") {
      std::fputs(kHeader, stdout);
      return 0;
    } else if (arg == "--runs" && hasValue) {
      runs = std::atoi(argv[++k]);
    } else if (arg == "--sizes" && hasValue) {
      if (!parseSizes(argv[++k], sizes)) return usage();
    } else if (arg == "--budget" && hasValue) {
      budget = std::atof(argv[++k]);
    } else if (arg == "--limit" && hasValue) {
      limit = std::atof(argv[++k]);
    } else if (shape == nullptr && arg.compare(0, 2, "--") != 0) {
      for (const Shape& each : kShapes) {
        if (arg == each.name) shape = &each;
      }
      if (shape == nullptr) {
        std::fprintf(stderr, "no shape %s (see --list)\n", arg.c_str());
        return 2;
      }
    } else {
      return usage();
    }
  }
  if (shape == nullptr || runs < 1 || !(budget > 0) || !(limit > 0)) return usage();
  if (shape->fixedBytes != 0) sizes.assign(1, shape->fixedBytes);

  // Never destroyed: its thread may still be looking when main returns.
  Watchdog& watchdog = *new Watchdog(limit);
  double previous = 0;  // the previous size's median, 0 when it has none
  bool overBudget = false;
  for (size_t s = 0; s < sizes.size(); ++s) {
    if (overBudget) {
      std::fputs(skippedRow(shape->name, sizes[s]).c_str(), stdout);
      continue;
    }
    const Stream stream = shape->make(sizes[s]);
    std::vector<std::string> rowsLeft;
    for (size_t later = s + 1; later < sizes.size(); ++later) rowsLeft.push_back(skippedRow(shape->name, sizes[later]));
    printRowStart(shape->name, sizes[s], stream.text.size());
    std::fflush(stdout);

    std::vector<double> decode;
    std::vector<double> floor;
    size_t decoded = 0;
    size_t counted = 0;
    const Clock::time_point sizeStart = Clock::now();
    while (static_cast<int>(decode.size()) < runs) {
      watchdog.start(previous, rowsLeft);
      const Clock::time_point start = Clock::now();
      decoded = com::decodeCliXmlStream(stream.text).size();
      const Clock::time_point middle = Clock::now();
      watchdog.stop();
      counted += lineEnds(stream.text);
      const Clock::time_point end = Clock::now();
      decode.push_back(millis(middle - start));
      floor.push_back(millis(end - middle));
      if (millis(Clock::now() - sizeStart) > budget * 1000) {
        overBudget = true;
        break;
      }
    }
    const double now = median(decode);
    char ratio[32] = "-";
    if (previous > 0) std::snprintf(ratio, sizeof ratio, "%.2f", now / previous);
    char check[48] = "ok";
    if (decoded != stream.expectedSize) {
      std::snprintf(check, sizeof check, "%zu B, not %zu B", decoded, stream.expectedSize);
    }
    std::printf("%4zu | %12.2f | %10s | %9.3f | %s |\n", decode.size(), now, ratio, median(floor), check);
    std::fflush(stdout);
    previous = now;
    if (counted == 0) return 1;
  }
  return 0;
}
