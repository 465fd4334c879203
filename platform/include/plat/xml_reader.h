#pragma once
// A forward-only XML pull reader over a file or a text in memory, as
// XmlLite's IXmlReader reads.
// Windows: XmlLite (CreateXmlReader, SHCreateStreamOnFileW or
// SHCreateMemStream, SetInput).
// POSIX: a scanner of our own that reads, as XmlLite's Read does, only as
// far as the node next() moves to: time linear in the document's length,
// whatever its shape, and memory the document plus the node at hand. It
// judges well-formedness as XML 1.0 does (characters, names, references,
// tags, one root), and finds the encoding from a byte order mark or the XML
// declaration (UTF-8, UTF-16, or what iconv knows by the declared name).
// Namespace prefixes are dropped from names, not resolved. It prints nothing.
// On both, every node read whole before a well-formedness error is
// delivered first, then kXmlError; character data comes with the markup
// that ends it, so text that the error cuts off is not delivered. A
// document cut short, wherever the cut falls, ends in kXmlError (Wine's
// XmlLite ends one cut right after an end tag as if its open elements
// closed there) and never stands still.
// Both builds refuse a document type declaration (XmlLite's default,
// DtdProcessing_Prohibit): the read fails when it reaches one, before any
// declaration inside it is read, so no entity of a DTD is ever expanded
// and no external file or URL is fetched. Both read a text of any length
// and, as XmlLite's MaxElementDepth default, elements nested up to 256
// deep: the start tag of the 256th level is delivered, and the read fails
// after it unless that element is empty. Both refuse an element with more
// than 1,000 attributes, namespace declarations included: the read fails
// where it begins.
#include <memory>
#include <string>

namespace plat {

enum class XmlNodeType {
  kElement,     // a start tag, or an empty-element tag (isEmptyElement)
  kEndElement,  // an end tag
  kText,        // character data: text, a CDATA section, white space
  kOther,       // comment, processing instruction, XML declaration, ...
};

enum : int {
  kXmlRead = 0,  // next() moved to a node
  kXmlEnd = 1,   // next(): the document ended
  kXmlError = 2, // next(): the document is not well formed (or holds a DTD)
};

class XmlReader {
 public:
  XmlReader();
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // The three set-up steps, each 0 or an error code, in this order.
  // create: Windows CreateXmlReader; POSIX nothing to do.
  int create();
  // openFile: Windows SHCreateStreamOnFileW (read-only); POSIX reads the file.
  int openFile(const std::string& path);
  // openText, instead of openFile: the document is this text, in UTF-8 (a
  // caller done with its text moves it in). Windows SHCreateMemStream;
  // POSIX the reader keeps it.
  int openText(std::string utf8Text);
  // setInput: Windows IXmlReader::SetInput; POSIX finds the encoding.
  int setInput();

  // Moves to the next node: kXmlRead, kXmlEnd or kXmlError. After kXmlEnd or
  // kXmlError every further call gives the same.
  int next();

  XmlNodeType nodeType() const;
  // The element's name without its prefix, UTF-8.
  std::string localName() const;
  bool isEmptyElement() const;
  // The value of the element's attribute with that local name, UTF-8; false
  // when the element has none.
  bool attribute(const std::string& localName, std::string& value) const;
  // A kText node's characters in UTF-8, entity and character references
  // expanded; empty on any other node. Adjacent character data may come as
  // several nodes (around a CDATA section, say): a caller that wants an
  // element's text joins them.
  std::string value() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
