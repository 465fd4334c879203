#pragma once
// The parts of the network stream that each OS supplies (posix/, win32/):
// resolving, one connect, the plain stream and the TLS session. The connect
// sequence that puts them together (port check, the address loop, TLS after
// TCP) is written once, in net_connect.cpp. Every wait takes its end from
// NetWaitLimits (plat/net_stream.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/net_stream.h"

namespace plat {
namespace net {

// One address the host resolved to, copied out of the resolver's list.
struct Address {
  int family = 0;
  int socketType = 0;
  int protocol = 0;
  std::vector<unsigned char> bytes;  // the socket address as the OS lays it out
};

// A connected, non-blocking TCP socket that child processes do not inherit.
class Socket;
struct SocketDeleter {
  void operator()(Socket* socket) const;
};
using SocketPtr = std::unique_ptr<Socket, SocketDeleter>;

// The trust anchor as the OS's certificate library holds it.
class TrustAnchor;
struct TrustAnchorDeleter {
  void operator()(TrustAnchor* anchor) const;
};
using TrustAnchorPtr = std::unique_ptr<TrustAnchor, TrustAnchorDeleter>;

// The first certificate of a PEM text; null when there is none.
TrustAnchorPtr parseTrustAnchor(const std::string& pem);
// The host's addresses in the resolver's order; detail is the whole failure
// description.
NetStatus resolveAddresses(const std::string& host, const std::string& port, std::vector<Address>& addresses,
                           std::string& detail);
// One connect, waiting no later than deadline; error is the reason alone.
NetStatus connectAddress(const Address& address, uint64_t deadline, SocketPtr& socket, std::string& error);
std::unique_ptr<NetStream> makePlainStream(SocketPtr socket, const NetWaitLimits& limits);
// Handshakes (naming the server host), judges the server's certificate and
// hands out the stream; no application byte is sent before that.
NetStatus startTls(const std::string& host, TrustAnchorPtr anchor, SocketPtr socket, const NetWaitLimits& limits,
                   std::unique_ptr<NetStream>& stream, std::string& detail);

}  // namespace net
}  // namespace plat
