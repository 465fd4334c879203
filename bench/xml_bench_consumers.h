#pragma once
// The two consumers that bench/xml_reader_bench.cpp measures, each reading a
// whole text as a caller of the system does.
#include <string>

#include "bench/xml_bench_documents.h"

namespace xmlbench {

// Reads the text through its consumer and says what came of it, for the
// table's result column: the reader's node count and how its read ended, or
// the size of the decoded text.
std::string consume(Consumer consumer, const std::string& text);

// "reader" or "decoder"; false for any other name.
bool parseConsumer(const std::string& name, Consumer& consumer);

}  // namespace xmlbench
