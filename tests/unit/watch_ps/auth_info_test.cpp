/*
 * Tests reading the ESXi authentication file inf/qaroauth.txt and using its auth_list: checking
 * one entry, finding an entry by address, and marking the host records that have a usable entry.
 * PsTestInstall gives each test a fresh installation and collects its log lines, so every case
 * checks both the result and the exact trace and error lines. Addresses are compared as exact
 * text. Hosts whose address or guid could not safely go onto a batch line are skipped before any
 * lookup.
 */
#include "watch_ps/auth_info.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/scratch_dir.h"
#include "watch_ps/ps_test_install.h"

namespace {

using nlohmann::json;
using qaro_test::PsTestInstall;
using qaro_test::threadTag;

// Builds one auth_list entry with the three string fields checkAuthData needs; the defaults are
// just non-empty strings.
json entry(const std::string& ip, const std::string& user = "root", const std::string& passwd = "00aa") {
  return json{{"ipadrs", ip}, {"user", user}, {"passwd", passwd}};
}

// isAuthenticated starts at a value that is neither 0 nor 1, so the tests can see that
// excludeEsxiIpAddr writes a result into every record, not only into the collected ones.
com::ComponentInfo record(const std::string& ip, const std::string& guid, int group) {
  com::ComponentInfo component;
  component.ipAddr = ip;
  component.guid = guid;
  component.group = group;
  component.isAuthenticated = 7;  // set again for every record
  return component;
}

// The lines without the semaphore's own diagnostics.
std::vector<std::string> ownLines(const PsTestInstall& install) {
  // Keeps only the lines that mention neither Semapho nor DACL.
  std::vector<std::string> lines;
  for (const std::string& line : install.lines()) {
    if (line.find("Semapho") == std::string::npos && line.find("DACL") == std::string::npos) lines.push_back(line);
  }
  return lines;
}

// Each row gives the file content, the expected status and the exact log lines.
TEST(ReadEsxiAuthFile, TheDocumentOrWhyThereIsNone) {
  const std::string start = "TRACE func: readEsxiAuthFile start.";
  const std::string end = "TRACE func: readEsxiAuthFile end.";
  const std::string emptyList = "ERROR auth_list is empty or null.";
  const struct {
    const char* content;  // nullptr: no file
    int status;
    std::vector<std::string> lines;
  } cases[] = {
      {nullptr, 1, {start, "ERROR ifstream fail() occurred. file: inf\\qaroauth.txt"}},
      {"{\"auth_list\": [", 1,
       {start,
        "ERROR parse error.  err msg:[json.exception.parse_error.101] parse error at line 1, column 16: syntax error "
        "while parsing value - unexpected end of input; expected '[', '{', or a literal",
        end}},
      {"[1]", 1,
       {start, "ERROR auth_list is nothing or other error. msg: [json.exception.type_error.302] type must be object, "
               "but is array",
        end}},
      {"null", 1, {start, emptyList, end}},
      {"{}", 1, {start, emptyList, end}},
      {"{\"auth_list\": null}", 1, {start, emptyList, end}},
      {"{\"auth_list\": []}", 1, {start, emptyList, end}},
      {"{\"auth_list\": {}}", 1, {start, emptyList, end}},
      // Not a list: read, but without a usable entry (host selection finds none).
      {"{\"auth_list\": \"x\"}", 0, {start, end}},
      {"\xef\xbb\xbf{\r\n    \"auth_list\": [\r\n        {\"ipadrs\": \"192.0.2.1\"}\r\n    ]\r\n}\r\n", 0,
       {start, end}},
  };
  // Each case gets its own install so the file and the log start empty. doc starts as a string so
  // the test can see that a failure resets it to null.
  for (const auto& c : cases) {
    PsTestInstall install;
    if (c.content != nullptr) qaro_test::writeWholeFile("inf/qaroauth.txt", c.content);
    json doc = "before";
    EXPECT_EQ(watch_ps::readEsxiAuthFile(doc), c.status) << (c.content ? c.content : "(none)");
    EXPECT_EQ(ownLines(install), c.lines) << (c.content ? c.content : "(none)");
    if (c.status != 0) {
      EXPECT_TRUE(doc.is_null());
    }
  }
}

// The whole document, including keys other than auth_list, comes back unchanged.
TEST(ReadEsxiAuthFile, TheWholeDocumentIsKept) {
  PsTestInstall install;
  const json stored = {{"auth_list", {entry("192.0.2.1")}}, {"other", 1}};
  qaro_test::writeWholeFile("inf/qaroauth.txt", stored.dump(4));
  json doc;
  ASSERT_EQ(watch_ps::readEsxiAuthFile(doc), 0);
  EXPECT_EQ(doc, stored);
}

// The null or empty checks log every bad field in the order ipadrs, user, passwd. The empty-value
// checks stop at the first empty field: entry("", "") logs only the ipadrs line. A value of the
// wrong type gives the library's type error instead.
TEST(CheckAuthData, UsableOnlyWithThreeNonEmptyStrings) {
  const std::string prefix = "ERROR func: checkAuthData";
  const struct {
    json entry;
    bool usable;
    std::vector<std::string> lines;
  } cases[] = {
      {entry("192.0.2.1"), true, {}},
      {nullptr, false, {prefix + " authData is empty or null."}},
      {json::object(), false, {prefix + " authData is empty or null."}},
      {json::array(), false, {prefix + " authData is empty or null."}},
      {"text",
       false,
       {prefix + " json error!! msg: [json.exception.type_error.302] type must be object, but is string"}},
      {json{{"ipadrs", "192.0.2.1"}, {"passwd", json::object()}},
       false,
       {prefix + " user is empty or null.", prefix + " passwd is empty or null."}},
      {json{{"ipadrs", nullptr}, {"user", json::array()}, {"passwd", "00"}},
       false,
       {prefix + " ipadrs is empty or null.", prefix + " user is empty or null."}},
      {entry("192.0.2.1", ""), false, {prefix + " user value is empty."}},
      {entry("", ""), false, {prefix + " ipadrs value is empty."}},
      {entry("192.0.2.1", "root", ""), false, {prefix + " passwd value is empty."}},
      {json{{"ipadrs", "192.0.2.1"}, {"user", "root"}, {"passwd", 5}},
       false,
       {prefix + " json error!! msg: [json.exception.type_error.302] type must be string, but is number"}},
  };
  for (const auto& c : cases) {
    PsTestInstall install;
    EXPECT_EQ(watch_ps::checkAuthData(c.entry), c.usable) << c.entry.dump();
    EXPECT_EQ(install.lines(), c.lines) << c.entry.dump();
  }
}

// Entry 1 matches the address but its user is empty, so it is logged and skipped, and entry 2 is
// chosen. The search stops there, so entry 3 is never checked.
TEST(GetAuthInfoByIpadrs, TheFirstUsableEntryWithTheSameText) {
  PsTestInstall install;
  const json doc = {{"auth_list", {entry("192.0.2.1"), entry("192.0.2.9", ""), entry("192.0.2.9"),
                                   entry("192.0.2.9", "second")}}};
  int index = -1;
  EXPECT_EQ(watch_ps::getAuthInfoByIpadrs(doc, "192.0.2.9", index), 0);
  EXPECT_EQ(index, 2);
  const std::string tag = threadTag("getAuthInfoByIpadrs");
  EXPECT_EQ(install.lines(),
            (std::vector<std::string>{"TRACE " + tag + " ipadrs = 192.0.2.9 start.",
                                      "ERROR func: checkAuthData user value is empty.",
                                      "TRACE " + tag + " ipadrs = 192.0.2.9 end."}));
  index = -1;
  EXPECT_EQ(watch_ps::getAuthInfoByIpadrs(doc, "192.000.002.001", index), 1);
  EXPECT_EQ(watch_ps::getAuthInfoByIpadrs({{"auth_list", {{"k", entry("192.0.2.1")}}}}, "192.0.2.1", index), 1);
  EXPECT_EQ(index, -1);
}

// An empty document or an empty address returns 1 with a parameter error; the start trace is still
// logged first, and no end trace follows.
TEST(GetAuthInfoByIpadrs, EmptyArgumentsAreAParameterError) {
  PsTestInstall install;
  const std::string tag = threadTag("getAuthInfoByIpadrs");
  int index = -1;
  EXPECT_EQ(watch_ps::getAuthInfoByIpadrs(json::object(), "192.0.2.1", index), 1);
  EXPECT_EQ(watch_ps::getAuthInfoByIpadrs({{"auth_list", {entry("192.0.2.1")}}}, "", index), 1);
  EXPECT_EQ(install.lines(),
            (std::vector<std::string>{"TRACE " + tag + " ipadrs = 192.0.2.1 start.",
                                      "ERROR " + tag + " Parameter Error. authInfoJson.empty = 1 ipadrs = 192.0.2.1",
                                      "TRACE " + tag + " ipadrs =  start.",
                                      "ERROR " + tag + " Parameter Error. authInfoJson.empty = 0 ipadrs = "}));
}

TEST(ExcludeEsxiIpAddr, ESXiHostsWithAUsableEntryAndSafeWordsAreCollected) {
  PsTestInstall install;
  const json doc = {{"auth_list", {entry("192.0.2.1"), entry("192.0.2.2"), json{{"ipadrs", "192.0.2.6"}},
                                   entry("192.0.2.6"), entry("192.0.2.7"), entry("192.0.2.x"), entry("192.0.2.10")}}};
  std::vector<com::ComponentInfo> records = {
      record("192.0.2.1", "guid-1", com::kGroupOs),          // collected
      record("192.0.2.2", "guid-2", com::kGroupBmc),         // a BMC address is never collected
      record("192.0.2.3", "guid-3", com::kGroupOs),          // no entry
      record("192.0.2.x", "guid-4", com::kGroupOs),          // not a dotted address
      record("192.0.2.7", "guid 5", com::kGroupOs),          // a guid that may not reach a batch line
      record("192.0.2.6", "guid-6", com::kGroupOs),          // collected, past the unusable entry
      record("192.0.2.8", "guid-8", com::kGroupNone),        // settings check failed
      record("192.000.002.010", "guid-9", com::kGroupOs),    // the texts differ
  };
  EXPECT_EQ(watch_ps::excludeEsxiIpAddr(doc, records), 0);
  std::vector<int> authenticated;
  for (const com::ComponentInfo& r : records) authenticated.push_back(r.isAuthenticated);
  // Only the first and sixth records are collected; every other record is set to 0.
  EXPECT_EQ(authenticated, (std::vector<int>{1, 0, 0, 0, 0, 1, 0, 0}));
  const std::string prefix = "func: excludeEsxiIpAddr";
  const std::string invalid = "ERROR func: checkAuthData user is empty or null.";
  const std::string passwdInvalid = "ERROR func: checkAuthData passwd is empty or null.";
  const std::string skipped = "WARN json data invalid. idx: 2";
  EXPECT_EQ(install.lines(), (std::vector<std::string>{
                                 "TRACE " + threadTag("excludeEsxiIpAddr") + " start.",
                                 invalid, passwdInvalid, skipped,
                                 "WARN " + prefix + " ipAddr = 192.0.2.3 not exist auth file.",
                                 "ERROR " + prefix +
                                     " host address is not four dot-separated groups of 1 to 3 digits; host skipped.",
                                 "ERROR " + prefix +
                                     " host guid may hold only letters, digits, '.', '-' and '_'; host skipped.",
                                 invalid, passwdInvalid, skipped,
                                 invalid, passwdInvalid, skipped,
                                 "WARN " + prefix + " ipAddr = 192.000.002.010 not exist auth file.",
                                 "TRACE " + threadTag("excludeEsxiIpAddr") + " end.",
                             }));
}

// The call returns 1 whenever no record is collected: an empty record list, no matching entry, or
// an auth_list that is an object or a string. In each case the record is reset to 0.
TEST(ExcludeEsxiIpAddr, NothingToCollectIsOne) {
  PsTestInstall install;
  std::vector<com::ComponentInfo> none;
  EXPECT_EQ(watch_ps::excludeEsxiIpAddr({{"auth_list", {entry("192.0.2.1")}}}, none), 1);
  EXPECT_EQ(install.lines(), (std::vector<std::string>{
                                 "TRACE " + threadTag("excludeEsxiIpAddr") + " start.",
                                 "ERROR func: excludeEsxiIpAddr excludeEsxiIpAddr() valid IpAddress is Nothing.",
                             }));
  std::vector<com::ComponentInfo> records = {record("192.0.2.1", "guid-1", com::kGroupOs)};
  EXPECT_EQ(watch_ps::excludeEsxiIpAddr({{"auth_list", {entry("192.0.2.2")}}}, records), 1);
  EXPECT_EQ(watch_ps::excludeEsxiIpAddr({{"auth_list", {{"a", entry("192.0.2.1")}}}}, records), 1);
  EXPECT_EQ(watch_ps::excludeEsxiIpAddr({{"auth_list", "192.0.2.1"}}, records), 1);
  EXPECT_EQ(records[0].isAuthenticated, 0);
}

// Only the shape is checked: values above 255 and leading zeros pass, while trailing whitespace, a
// sign, or a missing, empty or extra group fails.
TEST(HostWords, DottedAddressIsFourGroupsOfOneToThreeDigits) {
  const struct {
    const char* address;
    bool dotted;
  } cases[] = {
      {"192.0.2.1", true},   {"192.000.002.010", true}, {"999.0.0.0", true},  {"0.0.0.0", true},
      {"", false},           {"192.0.2", false},        {"192.0.2.1.5", false}, {"192.0.2.", false},
      {".192.0.2", false},   {"192..2.1", false},       {"1922.0.2.1", false}, {"192.0.2.1 ", false},
      {"192.0.2.1\n", false}, {"fe80::1", false},       {"a.b.c.d", false},    {"192.0.2.-1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(watch_ps::isDottedAddress(c.address), c.dotted) << c.address;
}

// Empty text and well-formed multibyte text pass. A lone 0xFF byte, a cut-off sequence and an
// overlong two-byte form fail.
TEST(HostWords, Utf8TextAsTheJsonLibraryReadsIt) {
  EXPECT_TRUE(watch_ps::isUtf8Text(""));
  EXPECT_TRUE(watch_ps::isUtf8Text("p@ss \xe3\x83\x91\xe3\x82\xb9"));
  EXPECT_FALSE(watch_ps::isUtf8Text("\xff"));
  EXPECT_FALSE(watch_ps::isUtf8Text("ab\xe3\x83"));
  EXPECT_FALSE(watch_ps::isUtf8Text("\xc0\xaf"));
}

}  // namespace
