#pragma once
// Where the management server PLAXOR/SM is: the addresses registered for log
// collection by its report service, its installation path, and the port and
// scheme of its web server (server.xml). Run once on the main thread at start.
#include <string>
#include <vector>

namespace com {

constexpr const char* kRptRecKey = "SOFTWARE\\Wow6432Node\\Telvar\\QAROMGRT\\RptService\\RptREC\\";
constexpr const char* kPlxWebKey = "SOFTWARE\\Wow6432Node\\Telvar\\PLXWEB\\";
constexpr const char* kPlxWebPathValue = "PathName";
// Appended to the installation path to name the web server's configuration.
constexpr const char* kServerXmlRelativePath = "PLXWEB\\wbserver\\conf\\server.xml";

// Appends the subkey names of the report-service key, as enumerated, without
// checking their form. 0 when there is at least one, 1 when there is none,
// else the registry's error code.
int getRegisteredIpAddress(std::vector<std::string>& ips);
// The PathName text (ending in a path separator). 0 or the registry's code.
int getPlaxorSmInstallPath(std::string& path);
// Reads the web server's connectors and sets gRestPort and gRestIsHttps: an
// https connector wins over any HTTP connector wherever it stands (the last
// one's port counts); without one, the last connector whose protocol holds
// "HTTP" gives the port. Only connectors of a Service inside the Server
// count. A parse error ends the scan; what was found before it counts.
// 0 when gRestPort is then set, else 1.
int getPlaxorSmPortNumber(const std::string& xmlPath);

// The three steps in their order, as a collector run takes them: the
// registered addresses, then the installation path, then the port read from
// its server.xml. 0, or the status of the first step that failed.
int locatePlaxorSm(std::vector<std::string>& registered);

}  // namespace com
