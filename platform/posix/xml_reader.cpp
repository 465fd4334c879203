/*
 * Reads an XML document node by node. openFile or openText stores the source, and setInput then
 * decodes it and hands it to a Scanner. After that, next advances the scanner, and the accessors
 * see a node only while the state is kXmlRead.
 */
#include "plat/xml_reader.h"

#include <utility>

#include "plat/errors.h"
#include "plat/fs.h"
#include "xml_encoding.h"
#include "xml_scanner.h"

namespace plat {

struct XmlReader::Impl {
  bool hasSource = false;
  std::string source;
  std::unique_ptr<xml::Scanner> scanner;
  // A reader without input reads as a document in error.
  int state = kXmlError;

  const xml::Node* current() const { return state == kXmlRead && scanner ? &scanner->node() : nullptr; }
};

XmlReader::XmlReader() : impl_(new Impl) {}
XmlReader::~XmlReader() = default;

// There is nothing to set up beforehand.
int XmlReader::create() { return 0; }

// The file is read whole; server.xml is a few kilobytes.
int XmlReader::openFile(const std::string& path) {
  // This is cleared first so that a failed read leaves no earlier source for setInput to take.
  impl_->hasSource = false;
  const int status = readFile(path, impl_->source);
  if (status != 0) return status;
  impl_->hasSource = true;
  return 0;
}

int XmlReader::openText(std::string utf8Text) {
  impl_->source = std::move(utf8Text);
  impl_->hasSource = true;
  return 0;
}

int XmlReader::setInput() {
  if (!impl_->hasSource) return kErrorInvalidParameter;
  // The source is used once; calling setInput again without opening new input returns
  // kErrorInvalidParameter.
  impl_->hasSource = false;
  const xml::Decoding decoding = xml::decodeDocument(impl_->source);
  // The scanner gets the decoded text and whether decoding stopped at a bad sequence.
  impl_->scanner.reset(new xml::Scanner(std::move(impl_->source), decoding == xml::Decoding::kCutShort));
  // The moved-from string is set back to a known empty state.
  impl_->source = std::string();
  impl_->state = decoding == xml::Decoding::kRefused ? kXmlError : kXmlRead;
  return 0;
}

int XmlReader::next() {
  // Error and end states stick. Because the state starts as kXmlError, this also keeps next from
  // touching the scanner before setInput has created it.
  if (impl_->state != kXmlRead) return impl_->state;
  return impl_->state = impl_->scanner->next();
}

XmlNodeType XmlReader::nodeType() const {
  const xml::Node* node = impl_->current();
  return node == nullptr ? XmlNodeType::kOther : node->type;
}

std::string XmlReader::localName() const {
  const xml::Node* node = impl_->current();
  return node == nullptr ? std::string() : std::string(node->localName);
}

bool XmlReader::isEmptyElement() const {
  const xml::Node* node = impl_->current();
  return node != nullptr && node->type == XmlNodeType::kElement && node->isEmpty;
}

bool XmlReader::attribute(const std::string& localName, std::string& value) const {
  const xml::Node* node = impl_->current();
  if (node == nullptr || node->type != XmlNodeType::kElement) return false;
  for (const xml::Attribute& attribute : node->attributes) {
    // As XmlLite's MoveToAttributeByName with no namespace: a prefixed attribute is another one.
    if (attribute.qualified || attribute.localName != localName) continue;
    // An element's attribute values share one string, and each attribute is an offset and a size
    // within it.
    value = node->attributeValues.substr(attribute.valueOffset, attribute.valueSize);
    return true;
  }
  return false;
}

std::string XmlReader::value() const {
  const xml::Node* node = impl_->current();
  return node == nullptr || node->type != XmlNodeType::kText ? std::string() : node->value;
}

}  // namespace plat
