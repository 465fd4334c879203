#include "plat/xml_reader.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "plat/errors.h"
#include "plat/fs.h"

namespace plat {

namespace {

// libxml2 parses what it has been given before it hands out nodes, so a
// well-formedness error in the same block as earlier nodes would hide them.
// Feeding the parser one byte at a time delivers, as XmlLite does, every
// node that stands before the error (16 bytes already lose a node that
// ends in the same block as the error). The files and texts read this way
// are small.
constexpr int kFeedBytes = 1;

// XmlLite's limits, kept here so that both builds read the same documents:
// no limit on the length of a text (libxml2 stops at 10,000,000 bytes unless
// told XML_PARSE_HUGE, which lifts its depth limit too), and no element
// deeper than XmlLite's MaxElementDepth default.
constexpr int kMaxElementDepth = 256;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct ReaderFree {
  void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};

size_t feedSize(int length) { return static_cast<size_t>(length < kFeedBytes ? length : kFeedBytes); }

int feedFile(void* context, char* buffer, int length) {
  std::FILE* file = static_cast<std::FILE*>(context);
  const size_t got = std::fread(buffer, 1, feedSize(length), file);
  if (got == 0 && std::ferror(file)) return -1;
  return static_cast<int>(got);
}

// A document in memory, handed out in the same pieces as a file.
struct TextSource {
  std::string text;
  size_t fed = 0;
};

// A text in memory can be looked at before it is fed: a run of character
// data or of a tag's inside goes in at once, each '<' and '>' on its own, so
// every node still ends in a piece before the one with an error, while a
// long text (PowerShell's records may run to megabytes) is not fed byte by
// byte, which costs libxml2 about a microsecond a byte.
int feedText(void* context, char* buffer, int length) {
  TextSource* source = static_cast<TextSource*>(context);
  const size_t left = source->text.size() - source->fed;
  const size_t most = length <= 0 ? 0 : (left < static_cast<size_t>(length) ? left : static_cast<size_t>(length));
  const char* from = source->text.data() + source->fed;
  size_t count = 0;
  while (count < most && from[count] != '<' && from[count] != '>') ++count;
  if (count == 0 && most > 0) count = 1;
  std::memcpy(buffer, from, count);
  source->fed += count;
  return static_cast<int>(count);
}

// The file or text stays owned by the reader object; libxml2 must not close it.
int keepSourceOpen(void*) { return 0; }

// Parse errors are the caller's business (kXmlError), not libxml2's to print.
void ignoreParseError(void*, xmlErrorPtr) {}

std::string text(const xmlChar* value) {
  return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
}

}  // namespace

struct XmlReader::Impl {
  // One of the two sources, whichever was opened.
  std::unique_ptr<std::FILE, FileCloser> file;
  std::unique_ptr<TextSource> text;
  std::unique_ptr<xmlTextReader, ReaderFree> reader;
  int state = kXmlRead;
};

XmlReader::XmlReader() : impl_(new Impl) {}
XmlReader::~XmlReader() {
  // The reader reads from the source: free it first.
  impl_->reader.reset();
  impl_->file.reset();
  impl_->text.reset();
}

int XmlReader::create() {
  // libxml2 2.9 sets up its global state on first use without a lock, and
  // readers now run on worker threads too (PowerShell's error streams).
  static std::once_flag initialized;
  std::call_once(initialized, xmlInitParser);
  return 0;
}

int XmlReader::openFile(const std::string& path) {
  impl_->text.reset();
  std::FILE* file = std::fopen(nativePath(path).c_str(), "rb");
  if (file == nullptr) return errorFromErrno(errno);
  impl_->file.reset(file);
  DirEntry info;
  if (statPath(path, info) == 0 && info.isDirectory) {
    impl_->file.reset();
    return kErrorAccessDenied;
  }
  return 0;
}

int XmlReader::openText(const std::string& utf8Text) {
  impl_->file.reset();
  impl_->text.reset(new TextSource{utf8Text, 0});
  return 0;
}

int XmlReader::setInput() {
  xmlInputReadCallback feed = nullptr;
  void* source = nullptr;
  if (impl_->file) {
    feed = feedFile;
    source = impl_->file.get();
  } else if (impl_->text) {
    feed = feedText;
    source = impl_->text.get();
  } else {
    return kErrorInvalidParameter;
  }
  xmlTextReaderPtr reader = xmlReaderForIO(feed, keepSourceOpen, source, nullptr, nullptr,
                                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  if (reader == nullptr) return kErrorInvalidParameter;
  impl_->reader.reset(reader);
  xmlTextReaderSetStructuredErrorHandler(reader, ignoreParseError, nullptr);
  return 0;
}

int XmlReader::next() {
  if (impl_->state != kXmlRead) return impl_->state;
  if (!impl_->reader) return impl_->state = kXmlError;
  const int result = xmlTextReaderRead(impl_->reader.get());
  if (result == 1 && xmlTextReaderNodeType(impl_->reader.get()) == XML_READER_TYPE_DOCUMENT_TYPE) {
    return impl_->state = kXmlError;
  }
  // The root is depth 0.
  if (result == 1 && xmlTextReaderNodeType(impl_->reader.get()) == XML_READER_TYPE_ELEMENT &&
      xmlTextReaderDepth(impl_->reader.get()) >= kMaxElementDepth) {
    return impl_->state = kXmlError;
  }
  if (result == 1) return kXmlRead;
  return impl_->state = result == 0 ? kXmlEnd : kXmlError;
}

XmlNodeType XmlReader::nodeType() const {
  if (!impl_->reader || impl_->state != kXmlRead) return XmlNodeType::kOther;
  switch (xmlTextReaderNodeType(impl_->reader.get())) {
    case XML_READER_TYPE_ELEMENT:
      return XmlNodeType::kElement;
    case XML_READER_TYPE_END_ELEMENT:
      return XmlNodeType::kEndElement;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_CDATA:
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
      return XmlNodeType::kText;
    default:
      return XmlNodeType::kOther;
  }
}

std::string XmlReader::localName() const {
  if (!impl_->reader) return std::string();
  return text(xmlTextReaderConstLocalName(impl_->reader.get()));
}

bool XmlReader::isEmptyElement() const {
  return impl_->reader && xmlTextReaderIsEmptyElement(impl_->reader.get()) == 1;
}

bool XmlReader::attribute(const std::string& localName, std::string& value) const {
  xmlTextReaderPtr reader = impl_->reader.get();
  if (reader == nullptr || xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) return false;
  bool found = false;
  for (int more = xmlTextReaderMoveToFirstAttribute(reader); more == 1 && !found;
       more = xmlTextReaderMoveToNextAttribute(reader)) {
    // As XmlLite's MoveToAttributeByName with no namespace: a prefixed
    // attribute or a namespace declaration is another attribute.
    if (xmlTextReaderIsNamespaceDecl(reader) == 1 || xmlTextReaderConstNamespaceUri(reader) != nullptr) continue;
    if (text(xmlTextReaderConstLocalName(reader)) != localName) continue;
    value = text(xmlTextReaderConstValue(reader));
    found = true;
  }
  xmlTextReaderMoveToElement(reader);
  return found;
}

std::string XmlReader::value() const {
  if (nodeType() != XmlNodeType::kText) return std::string();
  return text(xmlTextReaderConstValue(impl_->reader.get()));
}

}  // namespace plat
