/*
 * Tests the lookups that locate the manager's files. getRegisteredIpAddress lists the subkeys of
 * one registry key, getPlaxorSmInstallPath reads a PathName value, and getPlaxorSmPortNumber reads
 * server.xml to set the globals com::gRestPort and com::gRestIsHttps. Registry tests build keys
 * from text in .reg format through RegistryFixture, and RunLogCapture gathers the lines each call
 * logs. The XML cases pin which Connector elements count, how an HTTPS connector outranks HTTP
 * ones, and how much of a broken or refused file is still used.
 */
#include "common/mgr_location.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/rest_session.h"
#include "support/registry_fixture.h"
#include "run_log_capture.h"
#include "support/case_name.h"
#include "support/scratch_dir.h"

namespace {

using qaro_test::RegistryFixture;
using qaro_test::RunLogCapture;
using qaro_test::ScratchDir;
using qaro_test::writeWholeFile;

// Root key for the address tests; kRptRecSection opens the key whose subkeys
// getRegisteredIpAddress lists.
const char kRptRoot[] = "SOFTWARE\\Wow6432Node\\Telvar\\QAROMGRT";
const char kRptRecSection[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Telvar\\QAROMGRT\\RptService\\RptREC]\r\n";
const char kPlxWebRoot[] = "SOFTWARE\\Wow6432Node\\Telvar\\PLXWEB";

// The suite names hold "Registry": under Wine these tests share the machine's
// registry and must not run side by side.
TEST(MgrLocationRegistryTest, ReturnsEverySubkeyInEnumerationOrder) {
  // Path prefix of that key; each "[" + rec + name + "]" section below makes one subkey.
  const std::string rec = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Telvar\\QAROMGRT\\RptService\\RptREC\\";
  RegistryFixture registry(kRptRoot, std::string(kRptRecSection) + "\r\n[" + rec + "192.0.2.1]\r\n\"x\"=dword:00000001\r\n\r\n[" +
                                         rec + "192.0.2.10]\r\n\r\n[" + rec + "192.0.2.11]\r\n\r\n[" + rec +
                                         "not-an-address]\r\n");
  ASSERT_EQ(registry.status(), 0);
  RunLogCapture log;
  // The vector starts non-empty to show that names are appended, not put in its place.
  std::vector<std::string> ips{"kept"};
  EXPECT_EQ(com::getRegisteredIpAddress(ips), 0);
  // Subkey names come back as they are, with no check that they are addresses, and a subkey's
  // values do not matter.
  EXPECT_EQ(ips, (std::vector<std::string>{"kept", "192.0.2.1", "192.0.2.10", "192.0.2.11", "not-an-address"}));
  EXPECT_TRUE(log.lines().empty());
}

TEST(MgrLocationRegistryTest, KeyWithoutSubkeysIsStatusOne) {
  // The key exists but holds only a value and no subkeys: status 1 and one WARN.
  RegistryFixture registry(kRptRoot, std::string(kRptRecSection) + "\"Count\"=dword:00000000\r\n");
  ASSERT_EQ(registry.status(), 0);
  RunLogCapture log;
  std::vector<std::string> ips;
  EXPECT_EQ(com::getRegisteredIpAddress(ips), 1);
  EXPECT_TRUE(ips.empty());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN No IPadress is registered!!"});
}

TEST(MgrLocationRegistryTest, MissingKeyGivesTheRegistryCode) {
  // A "[-...]" section in .reg text deletes the whole key, so the lookup fails and the registry's
  // own code (2, the Windows not-found code) is returned and logged as is.
  RegistryFixture registry(kRptRoot, std::string("[-HKEY_LOCAL_MACHINE\\") + kRptRoot + "]\r\n");
  ASSERT_EQ(registry.status(), 0);
  RunLogCapture log;
  std::vector<std::string> ips;
  EXPECT_EQ(com::getRegisteredIpAddress(ips), 2);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN Failed to get IPadress!! result is 2."});
}

TEST(MgrLocationRegistryTest, InstallPathIsThePathNameText) {
  RegistryFixture registry(kPlxWebRoot, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Telvar\\PLXWEB]\r\n"
                                        "\"PathName\"=\"C:\\\\Program Files (x86)\\\\Telvar\\\\\"\r\n");
  ASSERT_EQ(registry.status(), 0);
  std::string path = "stale";
  EXPECT_EQ(com::getPlaxorSmInstallPath(path), 0);
  EXPECT_EQ(path, "C:\\Program Files (x86)\\Telvar\\");
  // The path keeps its trailing backslash, so kServerXmlRelativePath is appended directly.
  EXPECT_EQ(path + com::kServerXmlRelativePath,
            "C:\\Program Files (x86)\\Telvar\\PLXWEB\\wbserver\\conf\\server.xml");
}

TEST(MgrLocationRegistryTest, EmptyPathNameGivesAnEmptyPath) {
  RegistryFixture registry(kPlxWebRoot, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Telvar\\PLXWEB]\r\n"
                                        "\"PathName\"=\"\"\r\n");
  ASSERT_EQ(registry.status(), 0);
  // "stale" shows that an empty value still overwrites the output.
  std::string path = "stale";
  EXPECT_EQ(com::getPlaxorSmInstallPath(path), 0);
  EXPECT_EQ(path, "");
}

TEST(MgrLocationRegistryTest, MissingPathNameGivesTheRegistryCode) {
  RegistryFixture registry(kPlxWebRoot, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Telvar\\PLXWEB]\r\n"
                                        "\"OtherValue\"=\"x\"\r\n");
  ASSERT_EQ(registry.status(), 0);
  RunLogCapture log;
  std::string path;
  // A missing value also passes the registry code through, with its own WARN.
  EXPECT_EQ(com::getPlaxorSmInstallPath(path), 2);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN Failed to get PLAXOR/SM install path!! result is 2."});
}

// One server.xml case: the status expected and the gRestPort and gRestIsHttps values the call must
// leave.
struct ServerXmlCase {
  const char* description;
  std::string xml;
  int status;
  const char* port;
  int isHttps;
};

// The one line every failing XML case logs.
constexpr char kNoPortLine[] = "WARN Failed to get PLAXOR/SM port number!!.";

class ServerXmlTest : public ::testing::TestWithParam<ServerXmlCase> {
 protected:
  // The port and scheme are globals that other tests also set, so each case starts from empty and
  // 0 and leaves them so.
  void SetUp() override {
    com::gRestPort.clear();
    com::gRestIsHttps = 0;
  }
  void TearDown() override { SetUp(); }
};

TEST_P(ServerXmlTest, FindsPortAndScheme) {
  const ServerXmlCase& c = GetParam();
  ScratchDir dir;
  writeWholeFile(dir.file("server.xml"), c.xml);
  RunLogCapture log;
  EXPECT_EQ(com::getPlaxorSmPortNumber(dir.file("server.xml")), c.status);
  EXPECT_EQ(com::gRestPort, c.port);
  EXPECT_EQ(com::gRestIsHttps, c.isHttps);
  // Success logs nothing; status 1 logs only kNoPortLine.
  EXPECT_EQ(log.lines(), c.status == 0 ? std::vector<std::string>{} : std::vector<std::string>{kNoPortLine});
}

const std::string kXmlHead = "<?xml version='1.0' encoding='utf-8'?>\r\n";
// kHttp8080 counts through its protocol "HTTP/1.1". kHttps8443 counts through scheme="https".
// kAjp8009 has neither and never counts.
const std::string kHttp8080 =
    "<Connector port=\"8080\" protocol=\"HTTP/1.1\" connectionTimeout=\"20000\" redirectPort=\"8443\"/>";
// A connector whose scheme is exactly "https" outranks every HTTP connector, before or after it.
// It sets gRestIsHttps even with no port, and then no HTTP connector is used, so the status is 1.
// Among connectors of the same kind the last one wins.
const std::string kHttps8443 =
    "<Connector port=\"8443\" protocol=\"org.apache.coyote.http11.Http11NioProtocol\" maxThreads=\"150\" "
    "SSLEnabled=\"true\" scheme=\"https\" secure=\"true\"/>";
const std::string kAjp8009 = "<Connector port=\"8009\" protocol=\"AJP/1.3\" redirectPort=\"8443\"/>";

// A Connector counts only inside a Service inside a root Server, with element names compared
// case-sensitively by local name, and attributes by full name. A protocol must begin with HTTP in
// capitals. Comments and CDATA hide a connector, and any DOCTYPE refuses the file. Character
// references are resolved, but other text is taken unchanged. A parse error stops reading, yet a
// connector found before it still counts.
INSTANTIATE_TEST_SUITE_P(
    Files, ServerXmlTest,
    ::testing::Values(
        ServerXmlCase{"HTTP only, with an AJP connector and an engine",
                      kXmlHead + "<!-- the web server -->\r\n<Server port=\"8005\" shutdown=\"SHUTDOWN\">\r\n"
                               "  <Listener className=\"x\"/>\r\n  <Service name=\"Catalina\">\r\n    " + kHttp8080 +
                               "\r\n    " + kAjp8009 + "\r\n    <Engine name=\"Catalina\" defaultHost=\"localhost\">"
                               "<Host name=\"localhost\"/></Engine>\r\n  </Service>\r\n</Server>\r\n",
                      0, "8080", 0},
        ServerXmlCase{"HTTPS only", kXmlHead + "<Server><Service name=\"s\">" + kHttps8443 + "</Service></Server>",
                      0, "8443", 1},
        ServerXmlCase{"HTTP then HTTPS", "<Server><Service>" + kHttp8080 + kHttps8443 + "</Service></Server>", 0,
                      "8443", 1},
        ServerXmlCase{"HTTPS then HTTP", "<Server><Service>" + kHttps8443 + kHttp8080 + "</Service></Server>", 0,
                      "8443", 1},
        ServerXmlCase{"the last of two HTTPS connectors",
                      "<Server><Service>" + kHttps8443 +
                      "<Connector scheme=\"https\" port=\"9443\"/></Service></Server>",
                      0, "9443", 1},
        ServerXmlCase{"the last of two HTTP connectors",
                      "<Server><Service>" + kHttp8080 +
                      "<Connector protocol=\"HTTP/1.1\" port=\"8081\"></Connector></Service></Server>",
                      0, "8081", 0},
        ServerXmlCase{"attributes in any order and quoting",
                      "<Server><Service><Connector\r\n\tport='8443'\r\n\tscheme='https'/></Service></Server>", 0,
                      "8443", 1},
        ServerXmlCase{"a commented-out HTTPS connector",
                      "<Server><Service>\r\n<!--\r\n" + kHttps8443 + "\r\n-->\r\n" + kHttp8080 +
                          "</Service></Server>",
                      0, "8080", 0},
        ServerXmlCase{"every connector commented out",
                      "<Server><Service><!-- " + kHttp8080 + " --></Service></Server>", 1, "", 0},
        ServerXmlCase{"a connector in CDATA is text",
                      "<Server><Service><![CDATA[" + kHttp8080 + "]]></Service></Server>", 1, "", 0},
        ServerXmlCase{"a connector directly below Server",
                      "<Server>" + kHttp8080 + "<Service name=\"s\"></Service></Server>", 1, "", 0},
        ServerXmlCase{"a connector after an empty Service",
                      "<Server><Service name=\"s\"/>" + kHttp8080 + "</Server>", 1, "", 0},
        ServerXmlCase{"a Service outside the Server", "<Root><Service>" + kHttp8080 + "</Service></Root>", 1, "", 0},
        ServerXmlCase{"a connector after its Service ended",
                      "<Server><Service></Service>" + kHttp8080 + "</Server>", 1, "", 0},
        ServerXmlCase{"a mixed-case HTTP class name is not HTTP",
                      "<Server><Service><Connector port=\"8443\" "
                      "protocol=\"org.apache.coyote.http11.Http11NioProtocol\"/></Service></Server>",
                      1, "", 0},
        ServerXmlCase{"protocol of exactly four characters",
                      "<Server><Service><Connector port=\"81\" protocol=\"HTTP\"/></Service></Server>", 0, "81", 0},
        ServerXmlCase{"a scheme in capitals is not https",
                      "<Server><Service><Connector port=\"82\" scheme=\"HTTPS\" protocol=\"HTTP/1.1\"/>"
                      "</Service></Server>",
                      0, "82", 0},
        ServerXmlCase{"an https connector without a port still shuts HTTP out",
                      "<Server><Service><Connector scheme=\"https\"/>" + kHttp8080 + "</Service></Server>", 1, "", 1},
        ServerXmlCase{"element names are case-sensitive",
                      "<server><service>" + kHttp8080 + "</service></server>", 1, "", 0},
        ServerXmlCase{"prefixed elements are compared by local name",
                      "<t:Server xmlns:t=\"urn:t\"><t:Service><t:Connector port=\"83\" protocol=\"HTTP/1.1\"/>"
                      "</t:Service></t:Server>",
                      0, "83", 0},
        ServerXmlCase{"a prefixed attribute is another attribute",
                      "<Server xmlns:x=\"urn:x\"><Service><Connector x:port=\"84\" protocol=\"HTTP/1.1\"/>"
                      "</Service></Server>",
                      1, "", 0},
        ServerXmlCase{"the port text is taken unchanged",
                      "<Server><Service><Connector port=\"${https.port}\" scheme=\"https\"/></Service></Server>", 0,
                      "${https.port}", 1},
        ServerXmlCase{"entities in the port are resolved",
                      "<Server><Service><Connector port=\"&#56;&#48;\" protocol=\"HTTP/1.1\"/></Service></Server>",
                      0, "80", 0},
        ServerXmlCase{"a byte order mark",
                      "\xEF\xBB\xBF" + kXmlHead + "<Server><Service>" + kHttp8080 + "</Service></Server>", 0,
                      "8080", 0},
        ServerXmlCase{"a broken file keeps what came before the error",
                      kXmlHead + "<Server>\r\n<Service>\r\n" + kHttp8080 + "\r\n<Bad></Wrong>\r\n" + kHttps8443 +
                               "\r\n</Service>\r\n</Server>\r\n",
                      0, "8080", 0},
        ServerXmlCase{"an error right after the connector",
                      "<Server><Service><Connector protocol=\"HTTP/1.1\" port=\"85\"/><x></y>" + kHttps8443 +
                      "</Service></Server>",
                      0, "85", 0},
        ServerXmlCase{"an error inside the next tag",
                      "<Server><Service><Connector protocol=\"HTTP/1.1\" port=\"86\"/><x a=1/>" + kHttps8443 +
                      "</Service></Server>",
                      0, "86", 0},
        ServerXmlCase{"a file cut off in a later connector",
                      "<Server><Service>" + kHttp8080 + "<Connector port=\"8443\" scheme=\"ht", 0, "8080", 0},
        ServerXmlCase{"a broken file before any connector",
                      "<Server><Service><Engine></Engin>" + kHttp8080 + "</Service></Server>", 1, "", 0},
        ServerXmlCase{"a document type declaration is refused",
                      kXmlHead + "<!DOCTYPE Server>\r\n<Server><Service>" + kHttp8080 + "</Service></Server>", 1,
                      "", 0},
        ServerXmlCase{"an entity-defining DTD is refused",
                      "<!DOCTYPE Server [<!ENTITY p \"8443\">]><Server><Service>"
                      "<Connector port=\"&p;\" scheme=\"https\"/></Service></Server>",
                      1, "", 0},
        ServerXmlCase{"not XML at all", "port=8080 protocol=HTTP/1.1\r\n", 1, "", 0},
        ServerXmlCase{"an empty file", "", 1, "", 0}),
    [](const auto& info) { return qaro_test::caseName(info.param.description); });

TEST(ServerXmlFileTest, MissingFileIsReported) {
  com::gRestPort.clear();
  com::gRestIsHttps = 0;
  ScratchDir dir;
  const std::string path = dir.file("no-such-server.xml");
  RunLogCapture log;
  EXPECT_EQ(com::getPlaxorSmPortNumber(path), 1);
  // A file that cannot be opened gives status 1 with its own WARN naming the path, not
  // kNoPortLine.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN Failed to SHCreateStreamOnFile!! file=" + path + "."});
  EXPECT_EQ(com::gRestPort, "");
}

TEST(ServerXmlFileTest, EarlierPortAndSchemeAreNotReset) {
  com::gRestPort = "7443";
  com::gRestIsHttps = 1;
  ScratchDir dir;
  writeWholeFile(dir.file("server.xml"), "<Server><Service>" + kHttp8080 + "</Service></Server>");
  // The call succeeds, yet both globals keep the values set before it; this HTTP connector does
  // not replace them.
  EXPECT_EQ(com::getPlaxorSmPortNumber(dir.file("server.xml")), 0);
  EXPECT_EQ(com::gRestPort, "7443");
  EXPECT_EQ(com::gRestIsHttps, 1);
  // Reset by hand, since this suite has no fixture to do it.
  com::gRestPort.clear();
  com::gRestIsHttps = 0;
}

TEST(ServerXmlFileTest, LongAttributeValuesAreCut) {
  com::gRestPort.clear();
  com::gRestIsHttps = 0;
  ScratchDir dir;
  const std::string port(2000, '9');
  writeWholeFile(dir.file("server.xml"),
                 "<Server><Service><Connector scheme=\"https\" port=\"" + port + "\"/></Service></Server>");
  EXPECT_EQ(com::getPlaxorSmPortNumber(dir.file("server.xml")), 0);
  // Attribute values are cut to 1023 characters, so the 2000-digit port comes back as its first
  // 1023.
  EXPECT_EQ(com::gRestPort, std::string(1023, '9'));
  com::gRestPort.clear();
  com::gRestIsHttps = 0;
}

}  // namespace
