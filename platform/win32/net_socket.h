#pragma once
// The socket under the Windows network stream, shared by the plain stream
// (net_stream.cpp) and the Schannel session (tls_session.cpp). Every socket is
// non-blocking and every wait goes through select() with a deadline (select
// rather than WSAPoll: WSAPoll does not report a refused connect on older
// Windows).
#include <winsock2.h>

#include <cstdint>
#include <vector>

#include "../portable/net_parts.h"

namespace plat {
namespace net {

class Socket {
 public:
  explicit Socket(SOCKET s) : s_(s) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

enum class Direction { Read, Write, Connect };

// Waits until the socket is ready or the deadline (monotonicMs) passes.
NetStatus waitUntil(SOCKET s, Direction direction, uint64_t deadline);
// Sends all bytes, each wait ending when the limits say.
NetStatus sendAll(SOCKET s, const char* data, size_t size, const NetWaitLimits& limits);
// Appends what arrives to buffer, waiting no later than the deadline.
NetStatus receiveSome(SOCKET s, std::vector<char>& buffer, uint64_t deadline);

}  // namespace net
}  // namespace plat
