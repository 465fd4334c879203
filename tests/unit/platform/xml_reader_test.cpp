#include "plat/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/scratch_dir.h"

namespace {

using qaro_test::ScratchDir;
using qaro_test::writeWholeFile;

// Reads the whole file: one line per start or end tag ("<name", "<name/",
// "</name") and the final status.
struct Trace {
  std::vector<std::string> nodes;
  int end = plat::kXmlRead;
};

Trace readAll(const std::string& path) {
  Trace trace;
  plat::XmlReader reader;
  EXPECT_EQ(reader.create(), 0);
  EXPECT_EQ(reader.openFile(path), 0);
  EXPECT_EQ(reader.setInput(), 0);
  int status;
  while ((status = reader.next()) == plat::kXmlRead) {
    if (reader.nodeType() == plat::XmlNodeType::kElement) {
      trace.nodes.push_back("<" + reader.localName() + (reader.isEmptyElement() ? "/" : ""));
    } else if (reader.nodeType() == plat::XmlNodeType::kEndElement) {
      trace.nodes.push_back("</" + reader.localName());
    }
  }
  trace.end = status;
  return trace;
}

struct XmlCase {
  const char* description;
  const char* xml;
  std::vector<std::string> nodes;
  int end;
};

class XmlReaderTest : public ::testing::TestWithParam<XmlCase> {};

TEST_P(XmlReaderTest, DeliversTagsUpToTheEndOrTheError) {
  const XmlCase& c = GetParam();
  ScratchDir dir;
  writeWholeFile(dir.file("in.xml"), c.xml);
  const Trace trace = readAll(dir.file("in.xml"));
  EXPECT_EQ(trace.nodes, c.nodes) << c.description;
  EXPECT_EQ(trace.end, c.end) << c.description;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, XmlReaderTest,
    ::testing::Values(
        XmlCase{"elements, comments, text and a processing instruction",
                "<?xml version=\"1.0\"?><a><!-- c --><?pi x?><b/>text<c></c></a>",
                {"<a", "<b/", "<c", "</c", "</a"},
                plat::kXmlEnd},
        XmlCase{"prefixes are dropped from the name", "<x:a xmlns:x=\"urn:x\"><x:b/></x:a>",
                {"<a", "<b/", "</a"}, plat::kXmlEnd},
        XmlCase{"a mismatched end tag", "<a><b/><c></d></a>", {"<a", "<b/", "<c"}, plat::kXmlError},
        XmlCase{"a cut-off file", "<a><b/><c x=\"", {"<a", "<b/"}, plat::kXmlError},
        XmlCase{"a DTD is refused", "<!DOCTYPE a><a/>", {}, plat::kXmlError},
        XmlCase{"a second root", "<r><a/></r><b/>", {"<r", "<a/", "</r"}, plat::kXmlError},
        XmlCase{"an empty file", "", {}, plat::kXmlError}),
    [](const auto& info) { return qaro_test::caseName(info.param.description); });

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
