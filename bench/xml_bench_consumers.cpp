#include "bench/xml_bench_consumers.h"

#include "common/ps_streams.h"
#include "plat/xml_reader.h"

namespace xmlbench {

namespace {

// The reader as its callers use it: every node looked at, an element's name
// and S attribute (a CLIXML record's stream), a text's characters.
std::string readAll(const std::string& text) {
  plat::XmlReader reader;
  if (reader.create() != 0 || reader.openText(text) != 0 || reader.setInput() != 0) return "set-up failed";
  size_t nodes = 0;
  size_t touched = 0;
  std::string stream;
  int status = plat::kXmlRead;
  while ((status = reader.next()) == plat::kXmlRead) {
    ++nodes;
    switch (reader.nodeType()) {
      case plat::XmlNodeType::kElement:
        touched += reader.localName().size();
        if (reader.attribute("S", stream)) touched += stream.size();
        break;
      case plat::XmlNodeType::kText:
        touched += reader.value().size();
        break;
      case plat::XmlNodeType::kEndElement:
      case plat::XmlNodeType::kOther:
        break;
    }
  }
  // The characters looked at go into the result, so that no look is left out.
  return std::to_string(nodes) + " nodes, " + std::to_string(touched) + " B looked at, " +
         (status == plat::kXmlEnd ? "end" : "error");
}

}  // namespace

std::string consume(Consumer consumer, const std::string& text) {
  if (consumer == Consumer::kReader) return readAll(text);
  return std::to_string(com::decodeCliXmlStream(text).size()) + " B decoded";
}

bool parseConsumer(const std::string& name, Consumer& consumer) {
  if (name == "reader") {
    consumer = Consumer::kReader;
  } else if (name == "decoder") {
    consumer = Consumer::kDecoder;
  } else {
    return false;
  }
  return true;
}

}  // namespace xmlbench
