/*
 * Builds the raw HTTP/1.1 request text: the request line, then Host, Accept-Encoding,
 * Content-Length and the three common headers, an optional Cookie, a blank line and the body.
 * isSendablePath and isSafeHeaderValue let callers refuse values before they are placed into these
 * bytes unescaped.
 */
#include "rest_client/http_request.h"

#include "rest_client/json_text_writer.h"

namespace rest {

namespace {

constexpr const char* kCrLf = "\r\n";

// COMMON_HEADERS, sent after Host, Accept-Encoding and Content-Length, in this order.
constexpr const char* kCommonHeaders[][2] = {
    {"Accept", "application/json"},
    {"Accept-Language", "en"},
    {"Content-Type", "application/json; charset=utf-8"},
};

void appendHeader(const char* name, const std::string& value, std::string& out) {
  out += name;
  out += ": ";
  out += value;
  out += kCrLf;
}

}  // namespace

bool isSendablePath(const std::string& path) {
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // A blank is refused too, because it would split the request line; bytes 0x7F and above are
    // refused, so only printable ASCII passes.
    if (byte <= 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

bool isSafeHeaderValue(const std::string& value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Blanks and bytes above 0x7F pass; only CR, LF and the other controls could end the header
    // line early.
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::string accountBody(const std::string& user, const std::string& password) {
  // writeJsonString quotes and escapes each value, so a quote in the password cannot break the
  // object.
  return "{\"user\": " + writeJsonString(user) + ", \"password\": " + writeJsonString(password) + "}";
}

std::string buildRequestBytes(const HttpRequest& request) {
  std::string out = methodName(request.method);
  out += " ";
  out += request.path;
  out += " HTTP/1.1";
  out += kCrLf;
  appendHeader("Host", request.hostHeader, out);
  appendHeader("Accept-Encoding", "identity", out);
  // Counts the body's bytes and is sent even for an empty body (as 0); the body null gives 4.
  appendHeader("Content-Length", std::to_string(request.body.size()), out);
  for (const auto& header : kCommonHeaders) appendHeader(header[0], header[1], out);
  if (request.hasSession) appendHeader("Cookie", "JSESSIONID=" + request.sessionId, out);
  out += kCrLf;
  out += request.body;
  return out;
}

}  // namespace rest
