#include "common/ps_streams.h"

#include <cstdint>
#include <vector>

#include "plat/code_page.h"
#include "plat/utf8.h"
#include "plat/xml_reader.h"

namespace com {

namespace {

constexpr char kCliXmlMarker[] = "#< CLIXML";
constexpr size_t kCliXmlMarkerSize = sizeof kCliXmlMarker - 1;
constexpr char kDocumentStart[] = "<Objs";
// "_x" + four hex digits + "_".
constexpr size_t kEscapeSize = 7;
constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Where a marker line begins and where the text after its line end begins.
struct Marker {
  size_t start;
  size_t contentStart;
};

// Every "#< CLIXML" that ends its line (or the text). One inside a document
// cannot be, since "<" stands there as "&lt;".
std::vector<Marker> findMarkers(const std::string& text) {
  std::vector<Marker> markers;
  for (size_t at = text.find(kCliXmlMarker); at != std::string::npos;
       at = text.find(kCliXmlMarker, at + kCliXmlMarkerSize)) {
    const size_t end = at + kCliXmlMarkerSize;
    if (end == text.size()) {
      markers.push_back({at, end});
    } else if (text[end] == '\n') {
      markers.push_back({at, end + 1});
    } else if (text.compare(end, 2, "\r\n") == 0) {
      markers.push_back({at, end + 2});
    }
  }
  return markers;
}

// Where the documents of the text from begin to end start: at begin, and at
// every later line that begins with "<Objs".
std::vector<size_t> documentStarts(const std::string& text, size_t begin, size_t end) {
  std::vector<size_t> starts{begin};
  for (size_t at = text.find(kDocumentStart, begin + 1); at != std::string::npos && at < end;
       at = text.find(kDocumentStart, at + 1)) {
    if (text[at - 1] == '\n') starts.push_back(at);
  }
  return starts;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The code unit of an _xHHHH_ escape at text[at]; false when none stands there.
bool escapedUnitAt(const std::string& text, size_t at, uint32_t& unit) {
  if (text.size() - at < kEscapeSize || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') {
    return false;
  }
  uint32_t value = 0;
  for (size_t k = 2; k < 6; ++k) {
    const int digit = hexDigit(text[at + k]);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  unit = value;
  return true;
}

bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A string record's text with its _xHHHH_ escapes decoded.
std::string decodeEscapes(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    uint32_t unit = 0;
    if (!escapedUnitAt(text, at, unit)) {
      out += text[at++];
      continue;
    }
    at += kEscapeSize;
    uint32_t low = 0;
    if (isHighSurrogate(unit) && escapedUnitAt(text, at, low) && isLowSurrogate(low)) {
      at += kEscapeSize;
      plat::appendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      plat::appendUtf8(kReplacementCharacter, out);
    } else {
      plat::appendUtf8(unit, out);
    }
  }
  return out;
}

// Appends the text of every string record directly under the document's
// <Objs>, as far as the document reads. A record counts once its end tag
// is read: of a record cut short no part is shown.
void appendStringRecords(const std::string& document, std::string& out) {
  plat::XmlReader reader;
  if (reader.create() != 0 || reader.openText(document) != 0 || reader.setInput() != 0) return;
  // Depths: 1 inside <Objs>, 2 inside one of its records.
  int depth = 0;
  bool rootIsObjs = false;
  bool inStringRecord = false;
  std::string record;
  while (reader.next() == plat::kXmlRead) {
    switch (reader.nodeType()) {
      case plat::XmlNodeType::kElement: {
        const bool isStringRecord = depth == 1 && rootIsObjs && reader.localName() == "S";
        if (depth == 0) rootIsObjs = reader.localName() == "Objs";
        // An empty element, <S/> included, has no text and nothing below it.
        if (reader.isEmptyElement()) break;
        ++depth;
        if (isStringRecord) {
          inStringRecord = true;
          record.clear();
        }
        break;
      }
      case plat::XmlNodeType::kEndElement:
        --depth;
        if (inStringRecord && depth == 1) {
          out += decodeEscapes(record);
          inStringRecord = false;
        }
        break;
      case plat::XmlNodeType::kText:
        if (inStringRecord && depth == 2) record += reader.value();
        break;
      case plat::XmlNodeType::kOther:
        break;
    }
  }
}

std::string crLfToLf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
    out += text[at];
  }
  return out;
}

}  // namespace

std::string psOutputText(const std::string& bytes) {
  std::string utf8;
  // A byte the code page does not know is already U+FFFD: the text is read all the same.
  plat::codePageToUtf8(plat::consoleOutputCodePage(), bytes, utf8);
  return utf8;
}

std::string psErrorText(const std::string& bytes) { return decodeCliXmlStream(psOutputText(bytes)); }

std::string decodeCliXmlStream(const std::string& utf8Text) {
  const std::vector<Marker> markers = findMarkers(utf8Text);
  if (markers.empty()) return crLfToLf(utf8Text);
  std::string out = utf8Text.substr(0, markers.front().start);
  for (size_t m = 0; m < markers.size(); ++m) {
    const size_t begin = markers[m].contentStart;
    const size_t end = m + 1 < markers.size() ? markers[m + 1].start : utf8Text.size();
    if (begin >= end) continue;
    const std::vector<size_t> starts = documentStarts(utf8Text, begin, end);
    for (size_t d = 0; d < starts.size(); ++d) {
      const size_t documentEnd = d + 1 < starts.size() ? starts[d + 1] : end;
      appendStringRecords(utf8Text.substr(starts[d], documentEnd - starts[d]), out);
    }
  }
  return crLfToLf(out);
}

}  // namespace com
