#include "plat/xml_reader.h"

#include <libxml/parser.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "plat/errors.h"
#include "plat/fs.h"

namespace plat {

namespace {

// XmlLite's MaxElementDepth default. XmlLite reads the start tag of an
// element this many levels deep (the root is the first) and fails on the
// read after it, unless that element is empty.
constexpr size_t kMaxElementDepth = 256;

// More attributes than any element of the documents read here holds:
// libxml2 2.9 checks each attribute of a start tag against all before it,
// which takes time with the square of their number. The same limit holds on
// Windows, whose XmlLite has none of its own.
constexpr size_t kMostAttributes = 1000;

// libxml2 asks for the document in blocks; it parses whole in memory anyway.
constexpr size_t kFeedBlock = 65536;

// A piece of Document::strings.
struct Span {
  size_t offset = 0;
  size_t size = 0;
};

struct Node {
  XmlNodeType type = XmlNodeType::kOther;
  bool isEmpty = false;
  Span name;
  // kText: its characters. kElement: its attributes, each name and each
  // value followed by a NUL (which XML does not allow in either).
  Span data;
};

// Every node of a document as the parser read it, up to its end or the
// first fault. The names, attributes and texts of all nodes are kept one
// after another in `strings`.
struct Document {
  std::string strings;
  std::vector<Node> nodes;
  bool wellFormed = false;
};

// The document as far as it is given to libxml2.
struct TextSource {
  const std::string& text;
  size_t size;
  size_t fed = 0;
};

int feedText(void* context, char* buffer, int length) {
  TextSource* source = static_cast<TextSource*>(context);
  const size_t left = source->size - source->fed;
  size_t count = length <= 0 ? 0 : static_cast<size_t>(length);
  if (count > left) count = left;
  if (count > kFeedBlock) count = kFeedBlock;
  std::memcpy(buffer, source->text.data() + source->fed, count);
  source->fed += count;
  return static_cast<int>(count);
}

// Where the construct that begins at `at` with `open` ends: just past
// `close`, or the end of the text.
size_t skipPast(const std::string& text, size_t at, const char* open, const char* close) {
  const size_t found = text.find(close, at + std::strlen(open));
  return found == std::string::npos ? text.size() : found + std::strlen(close);
}

// Where the first start tag with more than kMostAttributes attributes
// begins (each attribute has a quoted value), or the text's size. Comments,
// CDATA sections and processing instructions are skipped; so is a start tag's
// "<" inside quotes, which XML does not allow and libxml2 refuses itself.
size_t crowdedStartTag(const std::string& text) {
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at)) {
    if (text.compare(at, 4, "<!--") == 0) {
      at = skipPast(text, at, "<!--", "-->");
    } else if (text.compare(at, 9, "<![CDATA[") == 0) {
      at = skipPast(text, at, "<![CDATA[", "]]>");
    } else if (text.compare(at, 2, "<?") == 0) {
      at = skipPast(text, at, "<?", "?>");
    } else {
      size_t attributes = 0;
      char quote = 0;
      size_t p = at + 1;
      for (; p < text.size(); ++p) {
        const char c = text[p];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
          if (++attributes > kMostAttributes) return at;
        } else if (c == '>' || c == '<') {
          break;
        }
      }
      at = p;
    }
  }
  return text.size();
}

const char* chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// Builds a Document from libxml2's SAX2 events. libxml2 parses the whole
// text in one pass, in time linear in its length whatever its shape, and
// reports every node as it reads it, so every node that stands before a
// fault is kept; after the first fatal error it reports nothing more.
class Recorder {
 public:
  Recorder(xmlParserCtxtPtr parser, Document& document) : parser_(parser), document_(document) {}

  // Whether the read ended in a fault of its own or of the parser.
  bool stopped() const { return stopped_; }

  // Character data is one node from one piece of markup to the next, and
  // goes in with the markup that ends it: text that a fault cuts off is
  // dropped, as XmlLite gives none for text it could not finish.
  void finish(bool wellFormed) {
    if (wellFormed) {
      endText();
    } else if (textOpen_) {
      document_.strings.resize(textStart_);
      textOpen_ = false;
    }
    document_.wellFormed = wellFormed;
  }

  static void startElement(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*, int,
                           const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
    static_cast<Recorder*>(context)->onStartElement(localName, attributeCount, attributes);
  }

  static void endElement(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*) {
    static_cast<Recorder*>(context)->onEndElement(localName);
  }

  static void characters(void* context, const xmlChar* text, int length) {
    static_cast<Recorder*>(context)->onCharacters(text, length);
  }

  static void cdata(void* context, const xmlChar* text, int length) {
    Recorder* recorder = static_cast<Recorder*>(context);
    recorder->endText();
    recorder->onCharacters(text, length);
    recorder->endText();
  }

  static void comment(void* context, const xmlChar*) { static_cast<Recorder*>(context)->onOther(); }

  static void processingInstruction(void* context, const xmlChar*, const xmlChar*) {
    static_cast<Recorder*>(context)->onOther();
  }

  // Called once "<!DOCTYPE name" is read, before any of the declarations
  // inside it: the parser stops here, so no entity is ever declared, let
  // alone expanded, and nothing outside is fetched.
  static void documentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    static_cast<Recorder*>(context)->stop();
  }

  // Faults are the caller's business (kXmlError), not libxml2's to print.
  static void ignoreError(void*, xmlErrorPtr) {}

 private:
  Span keep(const char* text, size_t size) {
    Span span{document_.strings.size(), size};
    document_.strings.append(text, size);
    return span;
  }

  void stop() {
    stopped_ = true;
    xmlStopParser(parser_);
  }

  void endText() {
    if (!textOpen_) return;
    Node node;
    node.type = XmlNodeType::kText;
    node.data = {textStart_, document_.strings.size() - textStart_};
    document_.nodes.push_back(node);
    textOpen_ = false;
  }

  void onStartElement(const xmlChar* localName, int attributeCount, const xmlChar** attributes) {
    // libxml2 reports a start tag once its name and attributes are read,
    // before it looks for the tag's end: the input stands at its ">" or "/>"
    // only when the tag is whole.
    const xmlChar* at = parser_->input->cur;
    const bool isEmpty = at[0] == '/' && at[1] == '>';
    if (!isEmpty && at[0] != '>') {
      stop();
      return;
    }
    endText();
    Node node;
    node.type = XmlNodeType::kElement;
    node.isEmpty = isEmpty;
    node.name = keep(chars(localName), std::strlen(chars(localName)));
    std::string& strings = document_.strings;
    node.data.offset = strings.size();
    // Five pointers an attribute: local name, prefix, namespace, value, value's end.
    for (int i = 0; i < attributeCount; ++i) {
      const xmlChar* const* attribute = attributes + 5 * i;
      // As XmlLite's MoveToAttributeByName with no namespace: a prefixed attribute is another one.
      if (attribute[1] != nullptr || attribute[2] != nullptr) continue;
      strings.append(chars(attribute[0])).push_back('\0');
      strings.append(chars(attribute[3]), static_cast<size_t>(attribute[4] - attribute[3])).push_back('\0');
    }
    node.data.size = strings.size() - node.data.offset;
    document_.nodes.push_back(node);
    if (isEmpty) {
      // libxml2 reports the end of an empty element at once; it is no node.
      emptyElementEnds_ = true;
    } else if (++openElements_ == kMaxElementDepth) {
      stop();
    }
  }

  void onEndElement(const xmlChar* localName) {
    if (emptyElementEnds_) {
      emptyElementEnds_ = false;
      return;
    }
    endText();
    --openElements_;
    Node node;
    node.type = XmlNodeType::kEndElement;
    node.name = keep(chars(localName), std::strlen(chars(localName)));
    document_.nodes.push_back(node);
  }

  void onCharacters(const xmlChar* text, int length) {
    if (!textOpen_) {
      textOpen_ = true;
      textStart_ = document_.strings.size();
    }
    document_.strings.append(chars(text), static_cast<size_t>(length));
  }

  void onOther() {
    endText();
    document_.nodes.push_back(Node());
  }

  xmlParserCtxtPtr parser_;
  Document& document_;
  bool stopped_ = false;
  bool emptyElementEnds_ = false;
  size_t openElements_ = 0;
  bool textOpen_ = false;
  size_t textStart_ = 0;
};

xmlSAXHandler recordingHandler() {
  xmlSAXHandler handler;
  std::memset(&handler, 0, sizeof handler);
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = Recorder::startElement;
  handler.endElementNs = Recorder::endElement;
  handler.characters = Recorder::characters;
  handler.ignorableWhitespace = Recorder::characters;
  handler.cdataBlock = Recorder::cdata;
  handler.comment = Recorder::comment;
  handler.processingInstruction = Recorder::processingInstruction;
  handler.internalSubset = Recorder::documentType;
  handler.serror = Recorder::ignoreError;
  return handler;
}

struct ParserFree {
  void operator()(xmlParserCtxtPtr parser) const { xmlFreeParserCtxt(parser); }
};

// XML_PARSE_HUGE: as XmlLite, no limit on the length of a text or a name
// (libxml2 stops at 10,000,000 bytes otherwise). Its other limits, on
// nesting and on entity expansion, are kept here instead: the depth of
// XmlLite, and no DTD at all.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;

// A start tag with too many attributes is where the document ends: libxml2
// reads what stands before it, and the read fails there.
void parse(const std::string& text, Document& document) {
  const size_t crowded = crowdedStartTag(text);
  TextSource source{text, crowded};
  xmlSAXHandler handler = recordingHandler();
  // The handler is copied; the recorder, set just below, gets every event.
  std::unique_ptr<xmlParserCtxt, ParserFree> parser(
      xmlCreateIOParserCtxt(&handler, nullptr, feedText, nullptr, &source, XML_CHAR_ENCODING_NONE));
  if (!parser) return;
  Recorder recorder(parser.get(), document);
  parser->userData = &recorder;
  xmlCtxtUseOptions(parser.get(), kParseOptions);
  const int result = xmlParseDocument(parser.get());
  recorder.finish(result == 0 && parser->wellFormed == 1 && !recorder.stopped() && crowded == text.size());
}

}  // namespace

struct XmlReader::Impl {
  bool hasSource = false;
  std::string source;
  Document document;
  // The node next() moved to: 0 before the first, nodes.size() + 1 at the end.
  size_t position = 0;
  // A reader without input reads as a document in error.
  int state = kXmlError;

  const Node* current() const {
    if (state != kXmlRead || position == 0 || position > document.nodes.size()) return nullptr;
    return &document.nodes[position - 1];
  }
  std::string text(const Span& span) const { return document.strings.substr(span.offset, span.size); }
};

XmlReader::XmlReader() : impl_(new Impl) {}
XmlReader::~XmlReader() = default;

int XmlReader::create() {
  // libxml2 2.9 sets up its global state on first use without a lock, and
  // readers run on worker threads too (PowerShell's error streams).
  static std::once_flag initialized;
  std::call_once(initialized, xmlInitParser);
  return 0;
}

// The file is read whole: the parse, as libxml2 makes it here, needs the
// document at once, and server.xml is a few kilobytes.
int XmlReader::openFile(const std::string& path) {
  impl_->hasSource = false;
  const int status = readFile(path, impl_->source);
  if (status != 0) return status;
  impl_->hasSource = true;
  return 0;
}

int XmlReader::openText(const std::string& utf8Text) {
  impl_->source = utf8Text;
  impl_->hasSource = true;
  return 0;
}

// The whole document is parsed here; next() then walks its nodes.
int XmlReader::setInput() {
  if (!impl_->hasSource) return kErrorInvalidParameter;
  impl_->document = Document();
  parse(impl_->source, impl_->document);
  impl_->source = std::string();
  impl_->hasSource = false;
  impl_->position = 0;
  impl_->state = kXmlRead;
  return 0;
}

int XmlReader::next() {
  if (impl_->state != kXmlRead) return impl_->state;
  if (impl_->position < impl_->document.nodes.size()) {
    ++impl_->position;
    return kXmlRead;
  }
  impl_->position = impl_->document.nodes.size() + 1;
  return impl_->state = impl_->document.wellFormed ? kXmlEnd : kXmlError;
}

XmlNodeType XmlReader::nodeType() const {
  const Node* node = impl_->current();
  return node == nullptr ? XmlNodeType::kOther : node->type;
}

std::string XmlReader::localName() const {
  const Node* node = impl_->current();
  return node == nullptr ? std::string() : impl_->text(node->name);
}

bool XmlReader::isEmptyElement() const {
  const Node* node = impl_->current();
  return node != nullptr && node->isEmpty;
}

bool XmlReader::attribute(const std::string& localName, std::string& value) const {
  const Node* node = impl_->current();
  if (node == nullptr || node->type != XmlNodeType::kElement) return false;
  const std::string& strings = impl_->document.strings;
  const size_t end = node->data.offset + node->data.size;
  for (size_t at = node->data.offset; at < end;) {
    const size_t nameEnd = strings.find('\0', at);
    const size_t valueEnd = strings.find('\0', nameEnd + 1);
    if (strings.compare(at, nameEnd - at, localName) == 0) {
      value = strings.substr(nameEnd + 1, valueEnd - nameEnd - 1);
      return true;
    }
    at = valueEnd + 1;
  }
  return false;
}

std::string XmlReader::value() const {
  const Node* node = impl_->current();
  if (node == nullptr || node->type != XmlNodeType::kText) return std::string();
  return impl_->text(node->data);
}

}  // namespace plat
