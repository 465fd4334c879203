// The POSIX reader's own scanner where the Windows build under Wine cannot
// show the same: faults that Windows' XmlLite refuses and Wine's lets pass,
// UTF-16 documents longer than Wine reads, encodings Wine refuses, and what
// the process's standard error gets.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plat/xml_reader.h"
#include "support/scratch_dir.h"
#include "support/utf16_bytes.h"

namespace {

using qaro_test::ByteOrder;
using qaro_test::ScratchDir;

// Start tags ("<name", "<name/"), end tags ("</name"), text ("=text"), and
// the port of every Connector ("port=...").
struct ScannedDocument {
  std::vector<std::string> nodes;
  int end = plat::kXmlRead;
};

ScannedDocument scanText(const std::string& bytes) {
  ScannedDocument scanned;
  plat::XmlReader reader;
  EXPECT_EQ(reader.create(), 0);
  EXPECT_EQ(reader.openText(bytes), 0);
  EXPECT_EQ(reader.setInput(), 0);
  while ((scanned.end = reader.next()) == plat::kXmlRead) {
    std::string port;
    switch (reader.nodeType()) {
      case plat::XmlNodeType::kElement:
        scanned.nodes.push_back("<" + reader.localName() + (reader.isEmptyElement() ? "/" : ""));
        if (reader.localName() == "Connector" && reader.attribute("port", port)) {
          scanned.nodes.push_back("port=" + port);
        }
        break;
      case plat::XmlNodeType::kEndElement:
        scanned.nodes.push_back("</" + reader.localName());
        break;
      case plat::XmlNodeType::kText:
        scanned.nodes.push_back("=" + reader.value());
        break;
      case plat::XmlNodeType::kOther:
        break;
    }
  }
  return scanned;
}

// Each ends the read where it stands, after the nodes before it.
TEST(XmlScannerTest, FaultsEndTheRead) {
  const struct {
    const char* xml;
    std::vector<std::string> nodes;
  } rows[] = {
      {"<a><b/>&e;</a>", {"<a", "<b/"}},
      {"<a><b x=\"1\" y=\"2\" x=\"3\"/></a>", {"<a"}},
      {"<a><b/>x\x01y</a>", {"<a", "<b/"}},
      {"<a><b/>x\xFFy</a>", {"<a", "<b/"}},
      {"<a><b/>x\xEF\xBF\xBEy</a>", {"<a", "<b/"}},
      {"<a><b/>&#0;</a>", {"<a", "<b/"}},
      {"<a><b/>&#xD800;</a>", {"<a", "<b/"}},
      {"<a><b/>&#x110000;</a>", {"<a", "<b/"}},
      {"<a><b/>&#99999999999999999999;</a>", {"<a", "<b/"}},
      {"<a><b/><c:d:e/></a>", {"<a", "<b/"}},
      {"<a><b/><:c/></a>", {"<a", "<b/"}},
      {"<a><b/><-c/></a>", {"<a", "<b/"}},
      {"<a><b/><!-- x ---></a>", {"<a", "<b/"}},
      {"<a><b/><?xml version=\"1.0\"?></a>", {"<a", "<b/"}},
      {"<?xml version=\"1.0\" standalone=\"maybe\"?><a/>", {}},
      {"<?xml encoding=\"UTF-8\"?><a/>", {}},
      {" <?xml version=\"1.0\"?><a/>", {}},
      {"<a><b/><![CDATA[x]]></a><![CDATA[y]]>", {"<a", "<b/", "=x", "</a"}},
  };
  for (const auto& row : rows) {
    const ScannedDocument scanned = scanText(row.xml);
    EXPECT_EQ(scanned.nodes, row.nodes) << row.xml;
    EXPECT_EQ(scanned.end, plat::kXmlError) << row.xml;
  }
}

std::string quotedWords(int count) {
  std::string words;
  for (int i = 0; i < count; ++i) words += " \"v" + std::to_string(i) + "\"";
  return words;
}

// A comment, a CDATA section or a processing instruction full of quoted
// words holds no attributes: in UTF-16 as in UTF-8, the Connector after it
// is read.
TEST(XmlScannerTest, QuotesOutsideTagsAreNoAttributesInUtf16) {
  const std::string words = quotedWords(1001);
  const std::string body = "<Server><!--" + words + " --><?note" + words + "?><Service><![CDATA[" + words +
                           "]]><Connector port=\"8080\" protocol=\"HTTP/1.1\"/></Service></Server>";
  const ScannedDocument utf8 = scanText("<?xml version=\"1.0\"?>" + body);
  ASSERT_EQ(utf8.end, plat::kXmlEnd);
  EXPECT_EQ(utf8.nodes[4], "port=8080");
  const std::string utf16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body;
  for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
    const ScannedDocument scanned = scanText(qaro_test::utf16Bytes(utf16, order, true));
    EXPECT_EQ(scanned.nodes, utf8.nodes);
    EXPECT_EQ(scanned.end, plat::kXmlEnd);
  }
}

// An element of more than 1,000 attributes is refused where it begins, in
// UTF-16 as in UTF-8, however many it has.
TEST(XmlScannerTest, ACrowdedStartTagIsRefusedInUtf16) {
  const auto crowded = [](int attributes) {
    std::string xml = "<r><a/><e";
    for (int i = 0; i < attributes; ++i) xml += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return qaro_test::utf16Bytes(xml + "/></r>", ByteOrder::kLittleEndian, true);
  };
  const ScannedDocument most = scanText(crowded(1000));
  EXPECT_EQ(most.nodes, (std::vector<std::string>{"<r", "<a/", "<e/", "</r"}));
  EXPECT_EQ(most.end, plat::kXmlEnd);
  for (const int attributes : {1001, 100000}) {
    const ScannedDocument refused = scanText(crowded(attributes));
    EXPECT_EQ(refused.nodes, (std::vector<std::string>{"<r", "<a/"})) << attributes;
    EXPECT_EQ(refused.end, plat::kXmlError) << attributes;
  }
}

TEST(XmlScannerTest, DeclaredEncodingsAreRead) {
  const struct {
    const char* xml;
    std::vector<std::string> nodes;
  } rows[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>", {"<a", "=caf\xC3\xA9", "</a"}},
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a x=\"\x95\x5c\">\x8e\xa6</a>",
       {"<a", "=\xE7\xA4\xBA", "</a"}},
      {"<?xml version='1.0' encoding='utf-8'?><a>\xE8\xA1\xA8</a>", {"<a", "=\xE8\xA1\xA8", "</a"}},
      {"\xEF\xBB\xBF<a>\xE8\xA1\xA8</a>", {"<a", "=\xE8\xA1\xA8", "</a"}},
  };
  for (const auto& row : rows) {
    const ScannedDocument scanned = scanText(row.xml);
    EXPECT_EQ(scanned.nodes, row.nodes) << row.xml;
    EXPECT_EQ(scanned.end, plat::kXmlEnd) << row.xml;
  }
}

// Standard error, from this process's every thread, in a file for as long
// as the object lives.
class CapturedStandardError {
 public:
  explicit CapturedStandardError(const std::string& path)
      : saved_(::dup(STDERR_FILENO)), file_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {
    ::dup2(file_, STDERR_FILENO);
  }
  ~CapturedStandardError() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(file_);
  }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

 private:
  int saved_;
  int file_;
};

// Every fault of the bytes reaches the caller as an error after the nodes
// before it, and nothing else: not a word on standard error, on the thread
// that reads or any other.
TEST(XmlScannerTest, FaultsArePrintedNowhere) {
  const std::string loneSurrogate =
      qaro_test::utf16Bytes("<a><b/>", ByteOrder::kLittleEndian, true) + std::string("\x00\xD8", 2) +
      qaro_test::utf16Bytes("</a>", ByteOrder::kLittleEndian, false);
  const struct {
    std::string bytes;
    std::vector<std::string> nodes;
  } rows[] = {
      {"<?xml version=\"1.0\" encoding=\"SHIFT_JIS\"?><a>\x81</a>", {"<a"}},
      {"<?xml version=\"1.0\" encoding=\"x-no-such-encoding\"?><a/>", {}},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", {}},
      {"<a><b/>\xC0\xAF</a>", {"<a", "<b/"}},
      {loneSurrogate, {"<a", "<b/"}},
      {qaro_test::utf16Bytes("<a/>", ByteOrder::kBigEndian, true) + "x", {"<a/"}},
  };
  ScratchDir dir;
  {
    const CapturedStandardError captured(dir.file("stderr.txt"));
    for (const auto& row : rows) {
      ScannedDocument onThisThread = scanText(row.bytes);
      ScannedDocument onAnother;
      std::thread([&] { onAnother = scanText(row.bytes); }).join();
      for (const ScannedDocument* scanned : {&onThisThread, &onAnother}) {
        EXPECT_EQ(scanned->nodes, row.nodes) << row.bytes;
        EXPECT_EQ(scanned->end, plat::kXmlError) << row.bytes;
      }
    }
  }
  EXPECT_EQ(qaro_test::readWholeFile(dir.file("stderr.txt")), "");
}

}  // namespace
