#include "plat/xml_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/scratch_dir.h"
#include "support/utf16_bytes.h"

namespace {

using qaro_test::ScratchDir;
using qaro_test::writeWholeFile;

// Reads the whole document: one line per start or end tag ("<name",
// "<name/", "</name"), one per piece of character data ("=" and its value),
// and the final status.
struct Trace {
  std::vector<std::string> nodes;
  int end = plat::kXmlRead;
};

// More nodes than any document of these tests holds: a reader that gives
// them does not move on.
constexpr size_t kMostNodes = 100000;

Trace readAll(plat::XmlReader& reader) {
  Trace trace;
  int status;
  size_t reads = 0;
  while ((status = reader.next()) == plat::kXmlRead) {
    if (++reads > kMostNodes) {
      ADD_FAILURE() << "the reader does not move on";
      break;
    }
    switch (reader.nodeType()) {
      case plat::XmlNodeType::kElement:
        trace.nodes.push_back("<" + reader.localName() + (reader.isEmptyElement() ? "/" : ""));
        EXPECT_EQ(reader.value(), "") << "an element has no text of its own";
        break;
      case plat::XmlNodeType::kEndElement:
        trace.nodes.push_back("</" + reader.localName());
        break;
      case plat::XmlNodeType::kText:
        trace.nodes.push_back("=" + reader.value());
        break;
      case plat::XmlNodeType::kOther:
        EXPECT_EQ(reader.value(), "") << "a comment or instruction is no text";
        break;
    }
  }
  trace.end = status;
  return trace;
}

// The start and end tags read, without the character data between them.
std::vector<std::string> elementsOf(const Trace& trace) {
  std::vector<std::string> elements;
  for (const std::string& node : trace.nodes) {
    if (node[0] == '<') elements.push_back(node);
  }
  return elements;
}

Trace readFile(const std::string& path) {
  plat::XmlReader reader;
  EXPECT_EQ(reader.create(), 0);
  EXPECT_EQ(reader.openFile(path), 0);
  EXPECT_EQ(reader.setInput(), 0);
  return readAll(reader);
}

Trace readText(const std::string& text) {
  plat::XmlReader reader;
  EXPECT_EQ(reader.create(), 0);
  EXPECT_EQ(reader.openText(text), 0);
  EXPECT_EQ(reader.setInput(), 0);
  return readAll(reader);
}

struct XmlCase {
  const char* description;
  const char* xml;
  std::vector<std::string> nodes;
  int end;
};

class XmlReaderTest : public ::testing::TestWithParam<XmlCase> {};

TEST_P(XmlReaderTest, DeliversNodesUpToTheEndOrTheError) {
  const XmlCase& c = GetParam();
  ScratchDir dir;
  writeWholeFile(dir.file("in.xml"), c.xml);
  const Trace trace = readFile(dir.file("in.xml"));
  EXPECT_EQ(trace.nodes, c.nodes) << c.description;
  EXPECT_EQ(trace.end, c.end) << c.description;
}

TEST_P(XmlReaderTest, ATextInMemoryReadsAsTheFile) {
  const XmlCase& c = GetParam();
  const Trace trace = readText(c.xml);
  EXPECT_EQ(trace.nodes, c.nodes) << c.description;
  EXPECT_EQ(trace.end, c.end) << c.description;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, XmlReaderTest,
    ::testing::Values(
        XmlCase{"elements, comments, text and a processing instruction",
                "<?xml version=\"1.0\"?><a><!-- c --><?pi x?><b/>text<c></c></a>",
                {"<a", "<b/", "=text", "<c", "</c", "</a"},
                plat::kXmlEnd},
        XmlCase{"prefixes are dropped from the name", "<x:a xmlns:x=\"urn:x\"><x:b/></x:a>",
                {"<a", "<b/", "</a"}, plat::kXmlEnd},
        // No white-space character reference: Wine's XmlLite reads them as spaces.
        XmlCase{"entities and character references are expanded",
                "<a>x &lt; y &amp;&amp; z &gt; &quot;q&quot; &apos;&#x8868;&#31034;&#65;</a>",
                {"<a", "=x < y && z > \"q\" '\xE8\xA1\xA8\xE7\xA4\xBA" "A", "</a"}, plat::kXmlEnd},
        XmlCase{"a cdata section keeps its markup", "<a><![CDATA[<b>&amp;</b>]]></a>",
                {"<a", "=<b>&amp;</b>", "</a"}, plat::kXmlEnd},
        XmlCase{"white space between elements is text, line ends read as LF", "<a>\r\n  <b/>\n</a>",
                {"<a", "=\n  ", "<b/", "=\n", "</a"}, plat::kXmlEnd},
        XmlCase{"utf8 text", "<S S=\"Error\">\xE5\x8F\x8E\xE9\x9B\x86_x000D__x000A_</S>",
                {"<S", "=\xE5\x8F\x8E\xE9\x9B\x86_x000D__x000A_", "</S"}, plat::kXmlEnd},
        XmlCase{"a mismatched end tag", "<a><b/><c></d></a>", {"<a", "<b/", "<c"}, plat::kXmlError},
        XmlCase{"a cut-off file", "<a><b/><c x=\"", {"<a", "<b/"}, plat::kXmlError},
        XmlCase{"cut after whole text", "<a><b>whole</b><c", {"<a", "<b", "=whole", "</b"}, plat::kXmlError},
        XmlCase{"cut inside text", "<a><b>whole</b><c>half", {"<a", "<b", "=whole", "</b", "<c"}, plat::kXmlError},
        XmlCase{"a DTD is refused", "<!DOCTYPE a><a/>", {}, plat::kXmlError},
        XmlCase{"a DTD after a comment is refused", "<!-- c --><!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", {},
                plat::kXmlError},
        XmlCase{"a second root", "<r><a/></r><b/>", {"<r", "<a/", "</r"}, plat::kXmlError},
        XmlCase{"an empty file", "", {}, plat::kXmlError},
        XmlCase{"a DTD without a name is refused", "<!DOCTYPE[<!ENTITYe\"", {}, plat::kXmlError},
        XmlCase{"a DTD without a name declares nothing", "<!DOCTYPE[<!ENTITY e \"x\">]><a S=\"&e;\">&e;</a>", {},
                plat::kXmlError},
        XmlCase{"a less-than sign in an attribute", "<a><b x=\"1<2\"/></a>", {"<a"}, plat::kXmlError},
        XmlCase{"a CDATA end in text", "<a><b/>x]]>y</a>", {"<a", "<b/"}, plat::kXmlError},
        XmlCase{"two dashes in a comment", "<a><b/><!-- x -- y --></a>", {"<a", "<b/"}, plat::kXmlError},
        XmlCase{"a second XML declaration", "<?xml version=\"1.0\"?><a><?xml version=\"1.0\"?></a>", {"<a"},
                plat::kXmlError},
        XmlCase{"text outside the root", "<a/>x", {"<a/"}, plat::kXmlError},
        XmlCase{"white space outside the root is text", "<?xml version=\"1.0\"?>\n<a/>\n", {"=\n", "<a/", "=\n"},
                plat::kXmlEnd},
        XmlCase{"an instruction named xml in other letters", "<a><?XmL x?></a>", {"<a", "</a"}, plat::kXmlEnd}),
    [](const auto& info) { return qaro_test::caseName(info.param.description); });

// The limits of both builds are XmlLite's: a text of any length (longer
// than the 10,000,000 bytes other parsers stop at), and elements nested up
// to 256 deep, the 256th read, but not into, unless it is empty.
TEST(XmlReaderTextTest, LimitsAreAlikeOnBothBuilds) {
  const std::string longText(11000000, 'x');
  const Trace huge = readText("<S>" + longText + "</S>");
  ASSERT_EQ(huge.end, plat::kXmlEnd);
  std::string joined;
  for (const std::string& node : huge.nodes) {
    if (node[0] == '=') joined += node.substr(1);
  }
  EXPECT_EQ(joined.size(), longText.size());

  const auto nested = [](int depth, const std::string& inmost) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<e>";
    xml += inmost;
    for (int i = 0; i < depth; ++i) xml += "</e>";
    return xml;
  };
  const struct {
    int depth;
    const char* inmost;
    size_t nodes;
    int end;
  } rows[] = {
      {255, "", 510, plat::kXmlEnd},
      {255, "<e/>", 511, plat::kXmlEnd},
      {256, "", 256, plat::kXmlError},
      {256, "x", 256, plat::kXmlError},
      {257, "", 256, plat::kXmlError},
      {300, "", 256, plat::kXmlError},
  };
  for (const auto& row : rows) {
    const Trace trace = readText(nested(row.depth, row.inmost));
    EXPECT_EQ(trace.nodes.size(), row.nodes) << row.depth << " levels, inmost \"" << row.inmost << "\"";
    EXPECT_EQ(trace.end, row.end) << row.depth << " levels, inmost \"" << row.inmost << "\"";
  }

  // Up to 1,000 attributes an element, namespace declarations included.
  const auto crowded = [](int attributes) {
    std::string xml = "<r><a/><e xmlns=\"urn:e\"";
    for (int i = 1; i < attributes; ++i) xml += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    return xml + "/></r>";
  };
  const Trace most = readText(crowded(1000));
  EXPECT_EQ(most.nodes, (std::vector<std::string>{"<r", "<a/", "<e/", "</r"}));
  EXPECT_EQ(most.end, plat::kXmlEnd);
  const Trace tooMany = readText(crowded(1001));
  EXPECT_EQ(tooMany.nodes, (std::vector<std::string>{"<r", "<a/"}));
  EXPECT_EQ(tooMany.end, plat::kXmlError);
}

// A document cut short, wherever the cut falls, ends the read with an error
// after the nodes read whole before it: the reader never stands still.
TEST(XmlReaderTextTest, ACutDocumentEnds) {
  const struct {
    const char* xml;
    std::vector<std::string> elements;  // start and end tags read
  } rows[] = {
      {"<a><Nil />", {"<a", "<Nil/"}},
      {"<a><!-- half", {"<a"}},
      {"<a><![CDATA[half", {"<a"}},
      {"<a><?pi half", {"<a"}},
      {"<a><b x=\"1\"", {"<a"}},
      {"<a><b></b", {"<a", "<b"}},
      {"<a>half", {"<a"}},
  };
  for (const auto& row : rows) {
    const Trace trace = readText(row.xml);
    // Wine's XmlLite gives an empty CDATA node for one cut short.
    EXPECT_EQ(elementsOf(trace), row.elements) << row.xml;
    EXPECT_EQ(trace.end, plat::kXmlError) << row.xml;
  }
}

// Reads on a thread of its own: a reader that expanded the entities of a
// DTD would fill the machine's memory, so past the bound the test fails and
// ends its process at once.
template <typename Read>
Trace readWithin(Read read, const char* what) {
  auto reading = std::async(std::launch::async, read);
  if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << what << ": the read did not end within 20 s";
    std::fflush(stdout);
    std::_Exit(1);
  }
  return reading.get();
}

// Nine levels of ten references each: 10^9 expansions of the innermost
// entity if any reader ever got to them. The document is refused as soon as
// its DTD begins, from a file as from a text.
TEST(XmlReaderTextTest, ADtdIsRefusedBeforeItsEntitiesExpand) {
  std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE Server [\n<!ENTITY l0 \"lol\">\n";
  for (int level = 1; level <= 9; ++level) {
    xml += "<!ENTITY l" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) xml += "&l" + std::to_string(level - 1) + ";";
    xml += "\">\n";
  }
  xml += "]>\n<Server port=\"&l9;\"><Service><Connector port=\"&l9;\" scheme=\"https\"/></Service></Server>\n";

  // XmlLite gives the line end after the declaration as white space first.
  const Trace fromText = readWithin([&] { return readText(xml); }, "text");
  EXPECT_EQ(elementsOf(fromText), std::vector<std::string>{});
  EXPECT_EQ(fromText.end, plat::kXmlError);

  ScratchDir dir;
  writeWholeFile(dir.file("server.xml"), xml);
  const Trace fromFile = readWithin([&] { return readFile(dir.file("server.xml")); }, "file");
  EXPECT_EQ(elementsOf(fromFile), std::vector<std::string>{});
  EXPECT_EQ(fromFile.end, plat::kXmlError);
}

TEST(XmlReaderTextTest, TheTextIsCopied) {
  plat::XmlReader reader;
  ASSERT_EQ(reader.create(), 0);
  {
    const std::string text = "<a>kept</a>";
    ASSERT_EQ(reader.openText(text), 0);
  }
  ASSERT_EQ(reader.setInput(), 0);
  const Trace trace = readAll(reader);
  EXPECT_EQ(trace.nodes, (std::vector<std::string>{"<a", "=kept", "</a"}));
  EXPECT_EQ(trace.end, plat::kXmlEnd);
}

TEST(XmlReaderFileTest, AttributesByLocalName) {
  ScratchDir dir;
  writeWholeFile(dir.file("in.xml"),
                 "<r xmlns:p=\"urn:p\"><e b='2' a=\"&lt;1&gt;\" p:c=\"3\" empty=\"\" long=\"\xE3\x81\x82\"/></r>");
  plat::XmlReader reader;
  ASSERT_EQ(reader.create(), 0);
  ASSERT_EQ(reader.openFile(dir.file("in.xml")), 0);
  ASSERT_EQ(reader.setInput(), 0);
  ASSERT_EQ(reader.next(), plat::kXmlRead);
  std::string value;
  EXPECT_FALSE(reader.attribute("p", value)) << "a namespace declaration is no attribute";
  ASSERT_EQ(reader.next(), plat::kXmlRead);
  ASSERT_EQ(reader.localName(), "e");
  EXPECT_TRUE(reader.attribute("a", value));
  EXPECT_EQ(value, "<1>");
  EXPECT_TRUE(reader.attribute("b", value));
  EXPECT_EQ(value, "2");
  EXPECT_TRUE(reader.attribute("empty", value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(reader.attribute("long", value));
  EXPECT_EQ(value, "\xE3\x81\x82");
  EXPECT_FALSE(reader.attribute("c", value)) << "a prefixed attribute is another one";
  EXPECT_FALSE(reader.attribute("B", value));
  EXPECT_EQ(reader.localName(), "e") << "reading attributes leaves the reader on the element";
  EXPECT_TRUE(reader.isEmptyElement());
}

// A UTF-16 document, with or without its byte order mark, reads as the same
// document in UTF-8: comments and all. (Kept short: Wine's XmlLite fails on
// UTF-16 documents of a few thousand characters.)
TEST(XmlReaderTextTest, AUtf16DocumentReadsAsItsUtf8) {
  const std::string body =
      "<Server><!-- <Service \"v0\" \"v1\" --><Service><Connector port=\"8080\" note=\"\xE8\xA1\xA8\xF0\x9F\x98\x80\"/>"
      "<![CDATA[<x>]]></Service></Server>";
  const Trace utf8 = readText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body);
  ASSERT_EQ(utf8.end, plat::kXmlEnd);
  const std::string utf16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body;
  // Little-endian only: Wine's XmlLite reads no UTF-16BE.
  for (const bool withMark : {true, false}) {
    const Trace trace = readText(qaro_test::utf16Bytes(utf16, qaro_test::ByteOrder::kLittleEndian, withMark));
    EXPECT_EQ(trace.nodes, utf8.nodes) << "byte order mark: " << withMark;
    EXPECT_EQ(trace.end, plat::kXmlEnd) << "byte order mark: " << withMark;
  }
}

// Attribute values as XmlLite gives them: references expanded, written-out
// white space and line ends read as spaces.
TEST(XmlReaderTextTest, AttributeValuesAreExpanded) {
  const struct {
    const char* written;
    const char* read;
  } rows[] = {
      {"\"x&amp;y\"", "x&y"},
      {"\"&#38;\"", "&"},
      {"\"&#x26;z\"", "&z"},
      {"\"HTTP/1.1&amp;x\"", "HTTP/1.1&x"},
      {"\"&lt;&gt;&quot;&apos;\"", "<>\"'"},
      {"\"&#x41;&#66;&#x8868;\"", "AB\xE8\xA1\xA8"},
      {"'say \"hi\"'", "say \"hi\""},
      {"\"it's\"", "it's"},
      {"\"a\tb\nc\r\nd\"", "a b c d"},
      {"\"\"", ""},
  };
  for (const auto& row : rows) {
    plat::XmlReader reader;
    ASSERT_EQ(reader.create(), 0);
    ASSERT_EQ(reader.openText(std::string("<r a=") + row.written + "/>"), 0);
    ASSERT_EQ(reader.setInput(), 0);
    ASSERT_EQ(reader.next(), plat::kXmlRead) << row.written;
    std::string value;
    EXPECT_TRUE(reader.attribute("a", value)) << row.written;
    EXPECT_EQ(value, row.read) << row.written;
  }
}

TEST(XmlReaderFileTest, EndAndErrorAreSticky) {
  ScratchDir dir;
  writeWholeFile(dir.file("in.xml"), "<a/>");
  plat::XmlReader reader;
  ASSERT_EQ(reader.create(), 0);
  ASSERT_EQ(reader.openFile(dir.file("in.xml")), 0);
  ASSERT_EQ(reader.setInput(), 0);
  EXPECT_EQ(reader.next(), plat::kXmlRead);
  EXPECT_EQ(reader.next(), plat::kXmlEnd);
  EXPECT_EQ(reader.next(), plat::kXmlEnd);
  EXPECT_EQ(reader.nodeType(), plat::XmlNodeType::kOther);
}

TEST(XmlReaderFileTest, MissingFileAndMissingInput) {
  ScratchDir dir;
  plat::XmlReader reader;
  ASSERT_EQ(reader.create(), 0);
  EXPECT_EQ(reader.openFile(dir.file("missing.xml")), 2);
  EXPECT_NE(reader.setInput(), 0);
  EXPECT_EQ(reader.next(), plat::kXmlError);
}

TEST(XmlReaderFileTest, DirectoryIsNoFile) {
  ScratchDir dir;
  plat::XmlReader reader;
  ASSERT_EQ(reader.create(), 0);
  EXPECT_NE(reader.openFile(dir.path()), 0);
}

}  // namespace
