#pragma once
// A document's bytes as the UTF-8 text its XML reader scans, found as an XML
// processor finds the encoding: a byte order mark (UTF-8, UTF-16LE or
// UTF-16BE), the "<?" of a UTF-16 document without one, or else the
// encoding named in the XML declaration (UTF-8 when none is named).
#include <string>

namespace plat {
namespace xml {

enum class Decoding {
  kWhole,     // the whole document was decoded
  kCutShort,  // decoded up to a byte sequence its encoding does not allow
  kRefused,   // an encoding that is not known, or that the bytes contradict
};

// Replaces `bytes` with the document in UTF-8, without its byte order mark.
// Only UTF-16 and declared encodings other than UTF-8 are converted here
// (those by iconv, which prints nothing); UTF-8 is judged by the scanner as
// it reads, so that the nodes before a bad byte are read.
Decoding decodeDocument(std::string& bytes);

}  // namespace xml
}  // namespace plat
