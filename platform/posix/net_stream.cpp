// The plain parts of the POSIX network stream: resolving, connecting and the
// plain stream. The TLS session is in tls_session.cpp.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net_socket.h"

namespace plat {
namespace net {
namespace {

// strerror_r comes in a GNU and an XSI form; these overloads take either.
[[maybe_unused]] std::string errorText(int result, const char* buffer) { return result == 0 ? buffer : "unknown error"; }
// The GNU form returns a pointer to the message, which need not point into the buffer, so the
// buffer argument is not read.
[[maybe_unused]] std::string errorText(const char* text, const char*) { return text; }

// Lets a unique_ptr hand the getaddrinfo list back to freeaddrinfo on every return path.
struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Adds O_NONBLOCK to the existing status flags and sets FD_CLOEXEC; false if any of the three
// fcntl calls fails.
bool setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Sends and receives on the socket directly; every wait for readiness ends at limits_.waitEnd().
class PlainStream : public NetStream {
 public:
  PlainStream(SocketPtr socket, const NetWaitLimits& limits) : socket_(std::move(socket)), limits_(limits) {}

  NetStatus writeAll(const char* data, size_t size) override {
    size_t done = 0;
    // A short send only advances done, so 10 bytes sent as 4 then 6 take two passes; a send of 0
    // bytes falls through to Failed.
    while (done < size) {
      // MSG_NOSIGNAL: a peer that went away is an error status, not SIGPIPE.
      ssize_t sent = ::send(socket_->get(), data + done, size - done, MSG_NOSIGNAL);
      if (sent > 0) {
        done += static_cast<size_t>(sent);
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        // A full send buffer (EAGAIN) or an interrupted call waits for POLLOUT; after EINTR the
        // poll returns at once if the socket is still writable.
        NetStatus waited = waitUntil(socket_->get(), POLLOUT, limits_.waitEnd());
        if (waited != NetStatus::Ok) return waited;
      } else {
        return NetStatus::Failed;
      }
    }
    return NetStatus::Ok;
  }

  // Returns after the first recv that yields bytes, so received can be anything from 1 to size.
  NetStatus readSome(char* data, size_t size, size_t& received) override {
    received = 0;
    for (;;) {
      ssize_t got = ::recv(socket_->get(), data, size, 0);
      if (got > 0) {
        received = static_cast<size_t>(got);
        return NetStatus::Ok;
      }
      // recv returning 0 means the peer shut down its sending side.
      if (got == 0) return NetStatus::Closed;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return NetStatus::Failed;
      NetStatus waited = waitUntil(socket_->get(), POLLIN, limits_.waitEnd());
      if (waited != NetStatus::Ok) return waited;
    }
  }

 private:
  SocketPtr socket_;
  NetWaitLimits limits_;
};

}  // namespace

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

void SocketDeleter::operator()(Socket* socket) const { delete socket; }

std::string describeErrno(int err) {
  char buffer[256] = {};
  return errorText(strerror_r(err, buffer, sizeof buffer), buffer);
}

NetStatus waitUntil(int fd, short events, uint64_t deadline) {
  for (;;) {
    uint64_t now = monotonicMs();
    // The time left is worked out again on each pass, so EINTR retries never push the end past the
    // deadline.
    if (now >= deadline) return NetStatus::TimedOut;
    uint64_t left = deadline - now;
    pollfd entry{fd, events, 0};
    // The poll time-out is capped at 60000 ms to fit in an int: 150000 ms left polls 60000, 60000,
    // then 30000.
    int ready = ::poll(&entry, 1, left > 60000 ? 60000 : static_cast<int>(left));
    if (ready > 0) return NetStatus::Ok;  // errors and hang-ups show in the next call
    if (ready < 0 && errno != EINTR) return NetStatus::Failed;
  }
}

NetStatus resolveAddresses(const std::string& host, const std::string& port, std::vector<Address>& addresses,
                           std::string& detail) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* raw = nullptr;
  int resolved = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &raw);
  if (resolved != 0) {
    detail = "cannot resolve " + host + ": " + gai_strerror(resolved);
    return NetStatus::Failed;
  }
  // The list is owned from here, so it is freed when the function returns.
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    // Each sockaddr is copied byte for byte, so the Address entries stay usable after the list is
    // freed.
    const auto* bytes = reinterpret_cast<const unsigned char*>(entry->ai_addr);
    addresses.push_back({entry->ai_family, entry->ai_socktype, entry->ai_protocol,
                         std::vector<unsigned char>(bytes, bytes + entry->ai_addrlen)});
  }
  return NetStatus::Ok;
}

NetStatus connectAddress(const Address& address, uint64_t deadline, SocketPtr& socket, std::string& error) {
  const int fd = ::socket(address.family, address.socketType, address.protocol);
  // errno is saved before the allocation below, which could overwrite it.
  const int socketError = errno;
  // made owns the descriptor from the start, so each failure return closes it; the destructor
  // skips a negative fd.
  SocketPtr made(new Socket(fd));
  if (fd < 0 || !setNonBlocking(fd)) {
    error = "socket: " + describeErrno(fd < 0 ? socketError : errno);
    return NetStatus::Failed;
  }
  const auto* target = reinterpret_cast<const sockaddr*>(address.bytes.data());
  // On a non-blocking socket connect usually reports EINPROGRESS; writability then marks the end
  // of the attempt, and SO_ERROR tells its outcome.
  if (::connect(made->get(), target, static_cast<socklen_t>(address.bytes.size())) != 0) {
    if (errno != EINPROGRESS) {
      error = describeErrno(errno);
      return NetStatus::Failed;
    }
    NetStatus waited = waitUntil(made->get(), POLLOUT, deadline);
    if (waited != NetStatus::Ok) {
      error = waited == NetStatus::TimedOut ? "connect timed out" : "poll: " + describeErrno(errno);
      return waited;
    }
    int err = 0;
    socklen_t length = sizeof err;
    // If getsockopt itself fails, its own errno is reported in place of the connect result.
    if (::getsockopt(made->get(), SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
    if (err != 0) {
      error = describeErrno(err);
      return NetStatus::Failed;
    }
  }
  // Requests go out in one or two writes; do not hold them back for an ACK.
  int one = 1;
  ::setsockopt(made->get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The caller's socket is set only on success; on failure it is left untouched.
  socket = std::move(made);
  return NetStatus::Ok;
}

// Wraps a connected socket in the plain stream, which takes over ownership of it.
std::unique_ptr<NetStream> makePlainStream(SocketPtr socket, const NetWaitLimits& limits) {
  return std::make_unique<PlainStream>(std::move(socket), limits);
}

}  // namespace net
}  // namespace plat
