#pragma once
// The single exchange of a run (do_request): connect, send the request bytes,
// frame the answer. Redirections are not followed; the connection is closed
// when the answer has been read.
#include <functional>
#include <memory>
#include <string>

#include "plat/net_stream.h"

namespace rest {

using NetConnector =
    std::function<plat::NetStatus(const plat::NetConnectOptions&, std::unique_ptr<plat::NetStream>&, std::string&)>;

struct ExchangeOutcome {
  bool transportFailed = false;  // connect, TLS, send or the answer's head failed
  std::string failure;           // one line describing it
  int statusCode = 0;
  bool bodyComplete = false;     // false: the body was cut off (reset, time-out, short)
  std::string failureOfBody;
  std::string body;              // raw bytes, when complete
};

ExchangeOutcome doRequest(const NetConnector& connect, const plat::NetConnectOptions& options,
                          const std::string& requestBytes);

}  // namespace rest
