#pragma once
// The socket under the POSIX network stream, shared by the plain stream
// (net_stream.cpp) and the OpenSSL session (tls_session.cpp). Every socket is
// non-blocking and every wait goes through poll() with a deadline, so a
// silent or slow peer can never hang the program.
#include <cstdint>
#include <string>

#include "../portable/net_parts.h"

namespace plat {
namespace net {

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();
  int get() const { return fd_; }

 private:
  int fd_;
};

// Waits until the socket is ready for events (poll's POLLIN, POLLOUT) or the
// deadline (monotonicMs) passes.
NetStatus waitUntil(int fd, short events, uint64_t deadline);

std::string describeErrno(int err);

}  // namespace net
}  // namespace plat
