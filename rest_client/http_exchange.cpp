/*
 * Runs one request through a NetConnector: connect, write the bytes, then feed each read into
 * HttpResponseParser until it reports finished, and turn its phase into an ExchangeOutcome. Every
 * transport failure goes through failTransport, which swaps in the deadline message whenever the
 * deadline has passed, so a slow peer reports the time limit rather than the error it happened to
 * cause. A complete body is moved out of the parser; an incomplete one leaves body empty and fills
 * failureOfBody instead.
 */
#include "rest_client/http_exchange.h"

#include "plat/clock.h"
#include "rest_client/http_response.h"

namespace rest {

namespace {

const char* describe(plat::NetStatus status) {
  switch (status) {
    case plat::NetStatus::Ok: return "ok";
    case plat::NetStatus::Closed: return "the connection was closed";
    case plat::NetStatus::Truncated: return "the connection was closed without TLS close_notify";
    case plat::NetStatus::TimedOut: return "timed out";
    case plat::NetStatus::Failed: return "the connection failed";
    case plat::NetStatus::TrustFailed: return "the server's certificate did not verify";
  }
  // Reached only for a value the switch does not list.
  return "failed";
}

// The platform's own description when it gave one. The trust anchor's path is
// an installation setting, and settings are never printed: it is named, not shown.
std::string describeConnectFailure(const std::string& target, plat::NetStatus status, std::string detail,
                                   const std::string& anchorFile) {
  if (detail.empty()) return "connecting to " + target + " failed: " + describe(status);
  // Every occurrence is replaced; an empty anchorFile skips the loop, since searching for the
  // empty text would match at every position without end.
  for (size_t at = anchorFile.empty() ? std::string::npos : detail.find(anchorFile); at != std::string::npos;
       at = detail.find(anchorFile, at)) {
    detail.replace(at, anchorFile.size(), "SERVER_CERT_FILE");
  }
  return detail;
}

}  // namespace

ExchangeOutcome doRequest(const NetConnector& connect, const plat::NetConnectOptions& options,
                          const std::string& requestBytes) {
  ExchangeOutcome outcome;
  const std::string target = options.host + ":" + options.port;
  // A deadlineMs of 0 means no overall deadline; otherwise it is compared with the monotonic clock
  // in milliseconds.
  auto pastDeadline = [&options] { return options.deadlineMs != 0 && plat::monotonicMs() >= options.deadlineMs; };
  auto failTransport = [&](std::string failure) {
    outcome.transportFailed = true;
    outcome.failure = pastDeadline() ? "the exchange with " + target + " did not end within " +
                                           std::to_string(kExchangeDeadlineSeconds) + " seconds"
                                     : std::move(failure);
    return outcome;
  };
  std::unique_ptr<plat::NetStream> stream;
  std::string detail;
  const plat::NetStatus connected = connect(options, stream, detail);
  // A connector that reports Ok yet leaves no stream is still treated as a failure.
  if (connected != plat::NetStatus::Ok || !stream) {
    return failTransport(describeConnectFailure(target, connected, detail, options.trustAnchorFile));
  }
  const plat::NetStatus sent = stream->writeAll(requestBytes.data(), requestBytes.size());
  if (sent != plat::NetStatus::Ok) {
    return failTransport(std::string("sending the request to ") + target + " failed: " + describe(sent));
  }
  HttpResponseParser parser;
  char chunk[16384];
  while (!parser.finished()) {
    size_t received = 0;
    const plat::NetStatus status = stream->readSome(chunk, sizeof(chunk), received);
    // Checked after every read, not only when a wait gives up: a peer that
    // sends fast and without end never makes the stream wait.
    const bool ended = status == plat::NetStatus::Closed || status == plat::NetStatus::Truncated;
    // The empty text is never shown: pastDeadline is true here, so failTransport substitutes the
    // deadline line.
    if (!ended && pastDeadline()) return failTransport(std::string());
    if (status == plat::NetStatus::Ok) {
      parser.feed(chunk, received);
    } else if (status == plat::NetStatus::Closed) {
      parser.finish();
    } else if (status == plat::NetStatus::Truncated) {
      parser.finishUnconfirmed();
    } else {
      parser.abort(std::string("reading the answer failed: ") + describe(status));
    }
  }
  // Closes the connection before the outcome is built, whatever the parser concluded.
  stream.reset();
  // A failed head is a transport failure, while BodyFailed falls through and keeps its status code
  // with an incomplete body.
  if (parser.phase() == HttpResponseParser::Phase::HeadFailed) {
    return failTransport("no valid answer from " + target + ": " + parser.failure());
  }
  if (parser.phase() == HttpResponseParser::Phase::Oversized ||
      parser.phase() == HttpResponseParser::Phase::Unconfirmed) {
    return failTransport("no usable answer from " + target + ": " + parser.failure());
  }
  // The status code is reported even when the body is cut off, so the caller can still judge it.
  outcome.statusCode = parser.statusCode();
  outcome.bodyComplete = parser.complete();
  if (outcome.bodyComplete) outcome.body = parser.takeBody();
  else outcome.failureOfBody = "the answer's body from " + target + " is incomplete: " + parser.failure();
  return outcome;
}

}  // namespace rest
