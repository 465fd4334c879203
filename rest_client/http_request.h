#pragma once
// The request bytes of mgr_rest_collect's one exchange. The management server
// sees exactly these headers in this order, a body on every request (the four
// bytes null when there is nothing to send) and the path as the command line
// built it, with nothing encoded.
#include <string>

#include "rest_client/kind_table.h"

namespace rest {

struct HttpRequest {
  Method method = Method::Get;
  std::string path;
  std::string hostHeader;  // "localhost" or "localhost:<port>"
  std::string body;
  bool hasSession = false;
  std::string sessionId;
};

// A path that can go on the request line: ASCII without blanks or control
// characters.
bool isSendablePath(const std::string& path);
// A value that cannot end the header it stands in: no control characters.
bool isSafeHeaderValue(const std::string& value);
// The login body: {"user": ..., "password": ...} on one line.
std::string accountBody(const std::string& user, const std::string& password);
std::string buildRequestBytes(const HttpRequest& request);

}  // namespace rest
