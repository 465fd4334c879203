// The connect sequence of the network stream, the same on every OS; the OS
// parts it calls are declared in net_parts.h.
#include "net_parts.h"
#include "plat/fs.h"

namespace plat {
namespace {

// The anchor is read before any connection is made, so a missing or broken
// file fails closed without touching the network.
NetStatus loadTrustAnchor(const std::string& file, net::TrustAnchorPtr& anchor, std::string& detail) {
  std::string pem;
  if (readFile(file, pem) == 0 && !pem.empty()) anchor = net::parseTrustAnchor(pem);
  if (!anchor) {
    detail = "server certificate file " + file + " is missing or not a PEM certificate";
    return NetStatus::TrustFailed;
  }
  return NetStatus::Ok;
}

bool isDecimalPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  unsigned long value = std::stoul(port);
  return value >= 1 && value <= 65535;
}

// Tries each address of the host in the order the resolver gives them
// ("localhost" may be ::1 first while the server listens on 127.0.0.1 only),
// all within one connect time-out.
NetStatus connectTcp(const NetConnectOptions& options, const NetWaitLimits& limits, net::SocketPtr& socket,
                     std::string& detail) {
  const std::string where = options.host + ":" + options.port;
  if (!isDecimalPort(options.port)) {
    detail = "invalid port " + options.port;
    return NetStatus::Failed;
  }
  std::vector<net::Address> addresses;
  NetStatus resolved = net::resolveAddresses(options.host, options.port, addresses, detail);
  if (resolved != NetStatus::Ok) return resolved;
  const uint64_t deadline = limits.waitEnd();
  NetStatus status = NetStatus::Failed;
  std::string lastError = "no address";
  for (const net::Address& address : addresses) {
    if (monotonicMs() >= deadline) {
      status = NetStatus::TimedOut;
      lastError = "connect timed out";
      break;
    }
    status = net::connectAddress(address, deadline, socket, lastError);
    if (status == NetStatus::Ok) return status;
  }
  detail = "connect to " + where + " failed: " + lastError;
  return status;
}

}  // namespace

NetStatus netConnect(const NetConnectOptions& options, std::unique_ptr<NetStream>& stream, std::string& detail) {
  stream.reset();
  detail.clear();
  net::TrustAnchorPtr anchor;
  if (options.useTls) {
    NetStatus loaded = loadTrustAnchor(options.trustAnchorFile, anchor, detail);
    if (loaded != NetStatus::Ok) return loaded;
  }
  const NetWaitLimits limits(options);
  net::SocketPtr socket;
  NetStatus status = connectTcp(options, limits, socket, detail);
  if (status != NetStatus::Ok) return status;
  if (!options.useTls) {
    stream = net::makePlainStream(std::move(socket), limits);
    return NetStatus::Ok;
  }
  return net::startTls(options.host, std::move(anchor), std::move(socket), limits, stream, detail);
}

}  // namespace plat
