#include "common/ps_streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/ascii_case.h"
#include "plat/code_page.h"
#include "plat/utf8.h"
#include "plat/xml_reader.h"

namespace com {

namespace {

constexpr char kCliXmlMarker[] = "#< CLIXML";
constexpr size_t kCliXmlMarkerSize = sizeof kCliXmlMarker - 1;
constexpr char kDocumentStart[] = "<Objs";
constexpr size_t kDocumentStartSize = sizeof kDocumentStart - 1;
// "_x" + four hex digits + "_".
constexpr size_t kEscapeSize = 7;
constexpr uint32_t kReplacementCharacter = 0xFFFD;
// U+FEFF in UTF-8: under code page 65001 .NET begins each redirected stream
// with it.
constexpr char kPreamble[] = "\xEF\xBB\xBF";
constexpr size_t kPreambleSize = sizeof kPreamble - 1;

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

// Every search below is bounded by the end of its section, so that a stream
// of many sections is read in time linear in its size.
size_t findWithin(const std::string& text, const char* what, size_t from, size_t end) {
  const size_t size = std::strlen(what);
  if (from >= end || end - from < size) return end;
  const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from),
                                 text.begin() + static_cast<std::ptrdiff_t>(end), what, what + size);
  return static_cast<size_t>(found - text.begin());
}

// "<Objs" as a whole tag name.
bool documentStartsAt(const std::string& text, size_t at, size_t end) {
  const size_t nameEnd = at + kDocumentStartSize;
  if (nameEnd > end || text.compare(at, kDocumentStartSize, kDocumentStart) != 0) return false;
  if (nameEnd == end) return true;
  // "<" too: the tag was cut right after the name.
  const char next = text[nameEnd];
  return next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '<';
}

// The next "<Objs" start tag from `from` on, or end.
size_t nextDocumentStart(const std::string& text, size_t from, size_t end) {
  size_t next = findWithin(text, kDocumentStart, from, end);
  while (next != end && !documentStartsAt(text, next, end)) next = findWithin(text, kDocumentStart, next + 1, end);
  return next;
}

// A markup construct that begins with "<": where it ends, and whether it
// ends there with its own ">".
struct Markup {
  size_t end;
  bool whole;
};

// Quoted attribute values are skipped. A tag cut short ends where the next
// "<" stands, inside quotes or not (XML allows none inside a tag), or at end.
Markup markupAt(const std::string& text, size_t at, size_t end) {
  for (const auto& [open, close] : {std::pair<const char*, const char*>{"<!--", "-->"},
                                    {"<![CDATA[", "]]>"},
                                    {"<?", "?>"}}) {
    if (text.compare(at, std::strlen(open), open) != 0) continue;
    const size_t found = findWithin(text, close, at + std::strlen(open), end);
    return found == end ? Markup{end, false} : Markup{found + std::strlen(close), true};
  }
  char quote = 0;
  for (size_t p = at + 1; p < end; ++p) {
    const char c = text[p];
    if (c == '<') return {p, false};
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return {p + 1, true};
    }
  }
  return {end, false};
}

// Where the document that starts at `at` ends: just past the end tag of its
// root, or where it was cut short (PowerShell killed mid-write, the next
// attempt's output right after): at a tag cut short, at the next "<Objs"
// start tag (CLIXML never nests one), or at the section's end. Only tags
// are counted; the XML reader judges the rest.
size_t documentEnd(const std::string& text, size_t at, size_t end) {
  const size_t limit = nextDocumentStart(text, at + 1, end);
  int depth = 0;
  for (size_t p = at; p < limit;) {
    const size_t open = findWithin(text, "<", p, limit);
    if (open == limit) return limit;
    const Markup markup = markupAt(text, open, limit);
    if (!markup.whole) return markup.end;
    if (text.compare(open, 2, "</") == 0) {
      --depth;
    } else if (text[open + 1] != '!' && text[open + 1] != '?' && text[markup.end - 2] != '/') {
      ++depth;
    }
    p = markup.end;
    if (depth <= 0) return markup.end;
  }
  return limit;
}

bool isBlank(const std::string& text, size_t begin, size_t end) {
  for (size_t p = begin; p < end; ++p) {
    if (text[p] != ' ' && text[p] != '\t' && text[p] != '\r' && text[p] != '\n') return false;
  }
  return true;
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

// How a console shows a string record of each stream. The error stream's
// lines carry their own line ends; warning, verbose and debug records hold
// the bare message, to which the console adds its prefix and a line end.
struct StreamLine {
  const char* stream;  // the record's S attribute, upper case
  const char* prefix;
};

constexpr StreamLine kStreamLines[] = {
    {"WARNING", "WARNING: "},
    {"VERBOSE", "VERBOSE: "},
    {"DEBUG", "DEBUG: "},
};

const StreamLine* streamLine(const std::string& stream) {
  const std::string upper = upperAscii(stream);
  for (const StreamLine& line : kStreamLines) {
    if (upper == line.stream) return &line;
  }
  return nullptr;
}

// Appends the text of every string record directly under the document's
// <Objs>, as far as the document reads. A record counts once its end tag
// is read: of a record cut short no part is shown.
void appendStringRecords(std::string document, std::string& out) {
  plat::XmlReader reader;
  if (reader.create() != 0 || reader.openText(std::move(document)) != 0 || reader.setInput() != 0) return;
  // Depths: 1 inside <Objs>, 2 inside one of its records.
  int depth = 0;
  bool rootIsObjs = false;
  bool inStringRecord = false;
  const StreamLine* line = nullptr;
  std::string record;
  while (reader.next() == plat::kXmlRead) {
    switch (reader.nodeType()) {
      case plat::XmlNodeType::kElement: {
        const bool isStringRecord = depth == 1 && rootIsObjs && reader.localName() == "S";
        if (depth == 0) rootIsObjs = reader.localName() == "Objs";
        std::string stream;
        if (isStringRecord && reader.attribute("S", stream)) {
          line = streamLine(stream);
        } else {
          line = nullptr;
        }
        // An empty element, <S/> included, has no text and nothing below it.
        if (reader.isEmptyElement()) {
          if (isStringRecord && line != nullptr) out += std::string(line->prefix) + "\n";
          break;
        }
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
          if (line != nullptr) out += line->prefix;
          out += decodeEscapes(record);
          if (line != nullptr) out += '\n';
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

// One section, what follows a marker up to the next: its documents in turn,
// one right after another or on lines of their own, and any other text
// between them as it stands (what a program of the tree wrote to the stream
// itself). The line ends after a document are PowerShell's own.
void appendSection(const std::string& text, size_t begin, size_t end, std::string& out) {
  for (size_t at = begin; at < end;) {
    if (documentStartsAt(text, at, end)) {
      const size_t documentStop = documentEnd(text, at, end);
      appendStringRecords(text.substr(at, documentStop - at), out);
      at = documentStop;
      while (at < end && (text[at] == '\r' || text[at] == '\n')) ++at;
      continue;
    }
    const size_t next = nextDocumentStart(text, at, end);
    if (!isBlank(text, at, next)) out.append(text, at, next - at);
    at = next;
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

std::string psStreamText(const std::string& bytes) {
  std::string utf8;
  // A byte the code page does not know is already U+FFFD: the text is read all the same.
  plat::codePageToUtf8(plat::consoleOutputCodePage(), bytes, utf8);
  if (utf8.compare(0, kPreambleSize, kPreamble) == 0) utf8.erase(0, kPreambleSize);
  return utf8;
}

std::string decodeCliXmlStream(const std::string& utf8Text) {
  const std::vector<Marker> markers = findMarkers(utf8Text);
  if (markers.empty()) return crLfToLf(utf8Text);
  std::string out = utf8Text.substr(0, markers.front().start);
  for (size_t m = 0; m < markers.size(); ++m) {
    const size_t end = m + 1 < markers.size() ? markers[m + 1].start : utf8Text.size();
    appendSection(utf8Text, markers[m].contentStart, end, out);
  }
  return crLfToLf(out);
}

}  // namespace com
