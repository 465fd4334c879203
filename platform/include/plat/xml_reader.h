#pragma once
// A forward-only XML pull reader over a file or a text in memory, as
// XmlLite's IXmlReader reads.
// Windows: XmlLite (CreateXmlReader, SHCreateStreamOnFileW or
// SHCreateMemStream, SetInput).
// POSIX: libxml2's xmlTextReader, fed in small pieces so that, as with
// XmlLite, every node before a well-formedness error is delivered first.
// Both builds refuse a document type declaration (XmlLite's default,
// DtdProcessing_Prohibit): the read fails when it reaches one, so no entity
// of a DTD is ever expanded and no external file or URL is fetched. Both
// read a text of any length and refuse an element nested more than 256
// deep (XmlLite's MaxElementDepth default).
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
  // openFile: Windows SHCreateStreamOnFileA (read-only); POSIX opens the file.
  int openFile(const std::string& path);
  // openText, instead of openFile: the document is this text (copied), in
  // UTF-8. Windows SHCreateMemStream; POSIX the reader is fed from memory.
  int openText(const std::string& utf8Text);
  // setInput: Windows IXmlReader::SetInput; POSIX xmlReaderForIO.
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
