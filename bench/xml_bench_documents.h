#pragma once
// The documents that bench/xml_reader_bench.cpp gives the XML reader and the
// error-stream decoder, by shape and size.
#include <cstddef>
#include <string>

namespace xmlbench {

// What reads a document: plat::XmlReader alone, given the document, or
// com::decodeCliXmlStream, given "#< CLIXML" and a line end before it.
enum class Consumer { kReader, kDecoder };

struct DocumentShape {
  const char* name;
  // The text the consumer is given, of about `bytes` bytes (the document's
  // repeated part filled up to the size), written into a string reserved at
  // its final size: every page of it is touched, and no copy or
  // reallocation of it ever stood beside it.
  std::string (*make)(size_t bytes, Consumer consumer);
  // UTF-16 documents go to the reader alone: the decoder takes UTF-8.
  bool decodable;
};

// nullptr when there is no shape of that name.
const DocumentShape* findShape(const std::string& name);

// Every shape's name, one a line.
std::string shapeNames();

}  // namespace xmlbench
