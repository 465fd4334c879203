/*
 * Finds the management server from the registry and its web server's configuration.
 * getRegisteredIpAddress lists the registered addresses, and getPlaxorSmInstallPath reads where
 * the server is installed. getPlaxorSmPortNumber then scans server.xml under that path, setting
 * the REST session's gRestPort and gRestIsHttps through examineConnector. locatePlaxorSm runs the
 * three in that order and stops at the first failure.
 */
#include "common/mgr_location.h"

#include "common/log.h"
#include "common/rest_session.h"
#include "plat/errors.h"
#include "plat/registry.h"
#include "plat/xml_reader.h"

namespace com {

namespace {

// Attribute values are kept to this many characters, as the fixed buffer of
// the narrow conversion always allowed.
constexpr size_t kMaxAttributeChars = 1023;

// Longer values are cut, not rejected: a value of 1030 characters keeps its first 1023.
bool readAttribute(const plat::XmlReader& reader, const char* name, std::string& value) {
  if (!reader.attribute(name, value)) return false;
  if (value.size() > kMaxAttributeChars) value.resize(kMaxAttributeChars);
  return true;
}

// Once gRestIsHttps is 1, set by this connector or an earlier one, HTTP connectors no longer touch
// the port. The comparison with "https" and the search for "HTTP" are case-sensitive, and a
// protocol of under 4 characters is passed over.
void examineConnector(const plat::XmlReader& reader) {
  std::string scheme;
  std::string port;
  if (readAttribute(reader, "scheme", scheme) && scheme == "https") {
    gRestIsHttps = 1;
    if (readAttribute(reader, "port", port)) gRestPort = port;
  }
  if (gRestIsHttps == 1) return;
  std::string protocol;
  if (readAttribute(reader, "protocol", protocol) && protocol.size() >= 4 &&
      protocol.find("HTTP") != std::string::npos && readAttribute(reader, "port", port)) {
    gRestPort = port;
  }
}

}  // namespace

int getRegisteredIpAddress(std::vector<std::string>& ips) {
  std::vector<std::string> names;
  const int status = plat::regEnumSubkeys(kRptRecKey, names);
  // Appended before the status is checked, so whatever was enumerated stays in ips even when an
  // error code is returned.
  ips.insert(ips.end(), names.begin(), names.end());
  if (status != 0) {
    writeLog(kLogWarn, "Failed to get IPadress!! result is " + std::to_string(status) + ".");
    return status;
  }
  if (names.empty()) {
    writeLog(kLogWarn, "No IPadress is registered!!");
    return 1;
  }
  return 0;
}

int getPlaxorSmInstallPath(std::string& path) {
  std::string value;
  const int status = plat::regReadString(kPlxWebKey, kPlxWebPathValue, value);
  if (status != 0) {
    writeLog(kLogWarn, "Failed to get PLAXOR/SM install path!! result is " + std::to_string(status) + ".");
    return status;
  }
  // The stored text may carry its terminating NUL; the path ends before it.
  const size_t nul = value.find('\0');
  if (nul != std::string::npos) value.resize(nul);
  path = value;
  return 0;
}

int getPlaxorSmPortNumber(const std::string& xmlPath) {
  plat::XmlReader reader;
  if (reader.create() != 0) {
    writeLog(kLogWarn, "Failed to CreateXmlReader!!");
    return 1;
  }
  if (reader.openFile(xmlPath) != 0) {
    writeLog(kLogWarn, "Failed to SHCreateStreamOnFile!! file=" + xmlPath + ".");
    return 1;
  }
  if (reader.setInput() != 0) {
    writeLog(kLogWarn, "Failed to SetInput" + xmlPath + ".");
    return 1;
  }
  // Nesting is tracked by two flags only: a Connector counts while both a Server and a Service
  // inside it are open.
  bool inServer = false;
  bool inService = false;
  // The loop ends at the first result other than kXmlRead, whether that is the end of input or an
  // error.
  while (reader.next() == plat::kXmlRead) {
    const plat::XmlNodeType type = reader.nodeType();
    const bool starts = type == plat::XmlNodeType::kElement;
    // Only tags matter here: text, comments and the like are passed over.
    if (!starts && type != plat::XmlNodeType::kEndElement) continue;
    const std::string name = reader.localName();
    // An empty element (<Service/>) opens and closes at once.
    const bool ends = type == plat::XmlNodeType::kEndElement || reader.isEmptyElement();
    if (name == "Server") {
      if (starts) inServer = true;
      if (ends) inServer = false;
    } else if (name == "Service") {
      if (starts && inServer) inService = true;
      if (ends) inService = false;
    } else if (name == "Connector" && starts && inServer && inService) {
      examineConnector(reader);
    }
  }
  // gRestPort is shared, so a port already set before this call also counts as found.
  if (gRestPort.empty()) {
    writeLog(kLogWarn, "Failed to get PLAXOR/SM port number!!.");
    return 1;
  }
  return 0;
}

int locatePlaxorSm(std::vector<std::string>& registered) {
  int status = getRegisteredIpAddress(registered);
  if (status != 0) return status;
  std::string installPath;
  status = getPlaxorSmInstallPath(installPath);
  if (status != 0) return status;
  return getPlaxorSmPortNumber(installPath + kServerXmlRelativePath);
}

}  // namespace com
