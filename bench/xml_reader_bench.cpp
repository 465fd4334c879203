// The XML reader (plat::XmlReader) and the error-stream decoder
// (com::decodeCliXmlStream) on one document shape at one size, one case per
// process: a case's peak memory is then its own, and a reader that crashes
// or runs past the limit ends that case alone.
//   xml_reader_bench --shapes        prints the shapes, one a line
//   xml_reader_bench memory CONSUMER SHAPE MIB
//   xml_reader_bench time [--runs N] [--budget S] [--limit S] CONSUMER SHAPE MIB
//   (CONSUMER: reader or decoder; defaults: 5 runs, budget 20 s, limit 60 s)
// Each prints one line of tab-separated fields (bench/xml_bench_measures.h);
// bench/xml_reader_bench.sh makes the tables of them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/xml_bench_consumers.h"
#include "bench/xml_bench_documents.h"
#include "bench/xml_bench_measures.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: xml_reader_bench --shapes |\n"
               "       xml_reader_bench memory CONSUMER SHAPE MIB |\n"
               "       xml_reader_bench time [--runs N] [--budget S] [--limit S] CONSUMER SHAPE MIB\n"
               "       (CONSUMER: reader or decoder)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--shapes") {
    std::fputs(xmlbench::shapeNames().c_str(), stdout);
    return 0;
  }
  if (argc < 5) return usage();
  const std::string measure = argv[1];
  if (measure != "memory" && measure != "time") return usage();
  xmlbench::TimeLimits limits;
  int k = 2;
  for (; measure == "time" && k + 1 < argc && std::string(argv[k]).compare(0, 2, "--") == 0; k += 2) {
    const std::string option = argv[k];
    if (option == "--runs") {
      limits.runs = std::atoi(argv[k + 1]);
    } else if (option == "--budget") {
      limits.budget = std::atof(argv[k + 1]);
    } else if (option == "--limit") {
      limits.limit = std::atof(argv[k + 1]);
    } else {
      return usage();
    }
  }
  if (argc - k != 3 || limits.runs < 1 || !(limits.budget > 0) || !(limits.limit > 0)) return usage();

  xmlbench::Consumer consumer;
  if (!xmlbench::parseConsumer(argv[k], consumer)) return usage();
  const xmlbench::DocumentShape* shape = xmlbench::findShape(argv[k + 1]);
  if (shape == nullptr) {
    std::fprintf(stderr, "no shape %s (see --shapes)\n", argv[k + 1]);
    return 2;
  }
  if (consumer == xmlbench::Consumer::kDecoder && !shape->decodable) {
    std::fprintf(stderr, "the decoder does not read %s\n", shape->name);
    return 2;
  }
  char* end = nullptr;
  const double mib = std::strtod(argv[k + 2], &end);
  if (*end != '\0' || !(mib > 0)) return usage();

  const std::string text = shape->make(static_cast<size_t>(std::llround(mib * (1 << 20))), consumer);
  if (measure == "memory") {
    xmlbench::measureMemory(consumer, text);
  } else {
    xmlbench::measureTime(consumer, text, limits);
  }
  std::fflush(stdout);
  return 0;
}
