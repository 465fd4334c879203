#pragma once
// A forward-only XML pull reader over a file or a text in memory, as
// XmlLite's IXmlReader reads.
// Windows: XmlLite (CreateXmlReader, SHCreateStreamOnFileW or
// SHCreateMemStream, SetInput).
// POSIX: libxml2's SAX2 parser, run over the whole document at setInput in
// time linear in its length; next() then walks the nodes it read.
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
// than 1,000 attributes, namespace declarations included (libxml2 2.9 takes
// time with the square of their number): the read fails where it begins.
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
  // openText, instead of openFile: the document is this text (copied), in
  // UTF-8. Windows SHCreateMemStream; POSIX the reader is fed from memory.
  int openText(const std::string& utf8Text);
  // setInput: Windows IXmlReader::SetInput; POSIX parses the document.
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
