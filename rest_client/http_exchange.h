#pragma once
// The single exchange of a run (do_request): connect, send the request bytes,
// frame the answer. Redirections are not followed; the connection is closed
// when the answer has been read. Besides the time-out of each wait, the whole
// exchange, from the connection to the answer's last byte, ends at the
// options' deadline: a peer that drips its answer byte by byte, or sends
// interim answers without end, fails the exchange there.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "plat/net_stream.h"

namespace rest {

// The exchange's nominal length, as the failure line states it.
constexpr uint64_t kExchangeDeadlineSeconds = 300;

using NetConnector =
    std::function<plat::NetStatus(const plat::NetConnectOptions&, std::unique_ptr<plat::NetStream>&, std::string&)>;

struct ExchangeOutcome {
  // connect, TLS, send or the answer's head failed, the deadline passed, the
  // body was larger than kMaxBodyBytes, or it ran to a TLS close without
  // close_notify
  bool transportFailed = false;
  std::string failure;           // one line describing it
  int statusCode = 0;
  bool bodyComplete = false;     // false: the body was cut off (reset, time-out, short)
  std::string failureOfBody;
  std::string body;              // raw bytes, when complete
};

ExchangeOutcome doRequest(const NetConnector& connect, const plat::NetConnectOptions& options,
                          const std::string& requestBytes);

}  // namespace rest
