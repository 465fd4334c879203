#include "plat/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/scratch_dir.h"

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

Trace readAll(plat::XmlReader& reader) {
  Trace trace;
  int status;
  while ((status = reader.next()) == plat::kXmlRead) {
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
        XmlCase{"an empty file", "", {}, plat::kXmlError}),
    [](const auto& info) { return qaro_test::caseName(info.param.description); });

// The limits of both builds are XmlLite's: a text of any length (libxml2 on
// its own stops at 10,000,000 bytes), elements up to 256 deep.
TEST(XmlReaderTextTest, LimitsAreAlikeOnBothBuilds) {
  const std::string longText(11000000, 'x');
  const Trace huge = readText("<S>" + longText + "</S>");
  ASSERT_EQ(huge.end, plat::kXmlEnd);
  std::string joined;
  for (const std::string& node : huge.nodes) {
    if (node[0] == '=') joined += node.substr(1);
  }
  EXPECT_EQ(joined.size(), longText.size());

  const auto nested = [](int depth) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<e>";
    for (int i = 0; i < depth; ++i) xml += "</e>";
    return xml;
  };
  EXPECT_EQ(readText(nested(200)).end, plat::kXmlEnd);
  EXPECT_EQ(readText(nested(300)).end, plat::kXmlError);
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
