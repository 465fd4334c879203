#pragma once
// A forward-only XML 1.0 scanner over a UTF-8 text, one node a call, as
// XmlLite's Read: each call reads only as far as its node (and, after
// character data, the markup that ends it), so time is linear in the text
// and memory is the text plus the node at hand. It checks well-formedness
// as it goes, UTF-8 and the characters XML allows included; a document type
// declaration is refused where it begins. Namespace prefixes are dropped
// from names, not resolved.
#include <string>
#include <string_view>
#include <vector>

#include "plat/xml_reader.h"

namespace plat {
namespace xml {

struct Attribute {
  std::string_view localName;
  // A prefixed attribute or a namespace declaration: no plain attribute.
  bool qualified = false;
  size_t valueOffset = 0;  // in Node::attributeValues
  size_t valueSize = 0;
};

struct Node {
  XmlNodeType type = XmlNodeType::kOther;
  std::string_view localName;
  bool isEmpty = false;
  // kText: its characters, references expanded and line ends read as LF.
  std::string value;
  std::vector<Attribute> attributes;
  std::string attributeValues;
};

class Scanner {
 public:
  // `cutShort`: the text ends where its bytes stopped being valid in their
  // encoding, so it cannot end well.
  Scanner(std::string text, bool cutShort);

  // kXmlRead, kXmlEnd or kXmlError; after kXmlEnd or kXmlError every further
  // call gives the same.
  int next();
  // The node of the last kXmlRead.
  const Node& node() const { return current_; }

 private:
  int fail();
  int finish();
  bool readMarkup(Node& node);
  bool readStartTag(Node& node);
  bool readAttributes(Node& node);
  bool readAttributeValue(Node& node, char quote);
  bool readEndTag(Node& node);
  bool readComment(Node& node);
  bool readProcessingInstruction(Node& node);
  bool readXmlDeclaration(Node& node);
  bool readCdata(Node& node);
  bool readCharacterData(std::string& out);
  bool readReference(std::string& out);
  size_t skipSpace();

  const std::string text_;
  const bool cutShort_;
  size_t pos_ = 0;
  int state_ = kXmlRead;
  bool rootSeen_ = false;
  // The qualified names of the open elements, innermost last.
  std::vector<std::string_view> open_;
  Node current_;
  // The markup read after character data, given on the next call.
  Node pending_;
  bool hasPending_ = false;
  std::vector<std::string_view> attributeNames_;
};

}  // namespace xml
}  // namespace plat
