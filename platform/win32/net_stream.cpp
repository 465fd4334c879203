// The plain parts of the Windows network stream: Winsock, resolving,
// connecting and the plain stream. The TLS session is in tls_session.cpp.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "net_socket.h"
#include "wide_text.h"

namespace plat {
namespace net {
namespace {

// Winsock stays started for the life of the process.
bool winsockStarted() {
  // A function-local static runs this only once, even with many threads. A failed WSAStartup is
  // remembered and never tried again.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

struct WinsockName {
  int code;
  const char* text;
};

// The usual failures in words, the same on every system language.
constexpr WinsockName kWinsockNames[] = {
    {WSAECONNREFUSED, "connection refused"}, {WSAETIMEDOUT, "connection timed out"},
    {WSAECONNRESET, "connection reset by peer"}, {WSAECONNABORTED, "connection aborted"},
    {WSAENETUNREACH, "network unreachable"}, {WSAEHOSTUNREACH, "host unreachable"},
    {WSAEADDRNOTAVAIL, "address not available"}, {WSAEAFNOSUPPORT, "address family not supported"},
    {WSAHOST_NOT_FOUND, "host not found"}, {WSATRY_AGAIN, "temporary failure in name resolution"},
    {WSANO_DATA, "no address for the name"},
};

// The lookup is linear, and a code not in the table comes back as its number, for example "Winsock
// error 10050". GetAddrInfoW failures use the same codes, so this table serves the resolver too.
std::string describeWinsock(int code) {
  for (const WinsockName& name : kWinsockNames) {
    if (name.code == code) return name.text;
  }
  return "Winsock error " + std::to_string(code);
}

// Lets unique_ptr free the resolver's list on every return after a successful lookup.
struct AddrInfoDeleter {
  void operator()(ADDRINFOW* list) const { FreeAddrInfoW(list); }
};

class PlainStream : public NetStream {
 public:
  PlainStream(SocketPtr socket, const NetWaitLimits& limits) : socket_(std::move(socket)), limits_(limits) {}

  NetStatus writeAll(const char* data, size_t size) override { return sendAll(socket_->get(), data, size, limits_); }

  NetStatus readSome(char* data, size_t size, size_t& received) override {
    received = 0;
    // recv takes an int, so the request is capped at 2^30 bytes. A 3 GiB buffer gets at most 1 GiB
    // per call.
    int want = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    for (;;) {
      int got = recv(socket_->get(), data, want, 0);
      if (got > 0) {
        received = static_cast<size_t>(got);
        return NetStatus::Ok;
      }
      // A return of zero is the peer's orderly shutdown.
      if (got == 0) return NetStatus::Closed;
      // On this non-blocking socket, WSAEWOULDBLOCK only means nothing has arrived yet. Wait, then
      // call recv again.
      if (WSAGetLastError() != WSAEWOULDBLOCK) return NetStatus::Failed;
      NetStatus waited = waitUntil(socket_->get(), Direction::Read, limits_.waitEnd());
      if (waited != NetStatus::Ok) return waited;
    }
  }

 private:
  SocketPtr socket_;
  NetWaitLimits limits_;
};

}  // namespace

Socket::~Socket() {
  if (s_ != INVALID_SOCKET) closesocket(s_);
}

void SocketDeleter::operator()(Socket* socket) const { delete socket; }

NetStatus waitUntil(SOCKET s, Direction direction, uint64_t deadline) {
  for (;;) {
    uint64_t now = monotonicMs();
    if (now >= deadline) return NetStatus::TimedOut;
    // select waits at most 60 s at a time, and the loop checks the deadline again after each wait.
    // With 150000 ms left, it waits 60000, 60000 and then 30000. A select that times out loops
    // back.
    uint64_t left = deadline - now > 60000 ? 60000 : deadline - now;
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (direction == Direction::Read) FD_SET(s, &readable);
    // A connect that finishes shows the socket as writable, so Connect waits on the same set as
    // Write.
    if (direction != Direction::Read) FD_SET(s, &writable);
    if (direction == Direction::Connect) FD_SET(s, &failed);  // a refused connect shows here
    timeval limit;
    limit.tv_sec = static_cast<long>(left / 1000);
    limit.tv_usec = static_cast<long>((left % 1000) * 1000);
    int ready = select(0, &readable, &writable, &failed, &limit);
    if (ready > 0) return NetStatus::Ok;  // errors show in the next call
    if (ready < 0) return NetStatus::Failed;
  }
}

NetStatus sendAll(SOCKET s, const char* data, size_t size, const NetWaitLimits& limits) {
  size_t done = 0;
  while (done < size) {
    // Pieces are at most 1 MiB, so the int cast cannot overflow. send may take fewer bytes, and
    // done advances only by what it took.
    size_t piece = size - done > (1u << 20) ? (1u << 20) : size - done;
    int sent = send(s, data + done, static_cast<int>(piece), 0);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
    } else if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      // Each wait takes a fresh deadline from limits, so a slow but steady peer is not cut off by
      // one overall limit.
      NetStatus waited = waitUntil(s, Direction::Write, limits.waitEnd());
      if (waited != NetStatus::Ok) return waited;
    } else {
      return NetStatus::Failed;
    }
  }
  return NetStatus::Ok;
}

NetStatus receiveSome(SOCKET s, std::vector<char>& buffer, uint64_t deadline) {
  char chunk[16384];
  for (;;) {
    int got = recv(s, chunk, sizeof chunk, 0);
    if (got > 0) {
      buffer.insert(buffer.end(), chunk, chunk + got);
      return NetStatus::Ok;
    }
    if (got == 0) return NetStatus::Closed;
    if (WSAGetLastError() != WSAEWOULDBLOCK) return NetStatus::Failed;
    NetStatus waited = waitUntil(s, Direction::Read, deadline);
    if (waited != NetStatus::Ok) return waited;
  }
}

NetStatus resolveAddresses(const std::string& host, const std::string& port, std::vector<Address>& addresses,
                           std::string& detail) {
  if (!winsockStarted()) {
    detail = "Winsock could not be started";
    return NetStatus::Failed;
  }
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // The port must be numeric. No service name is looked up.
  hints.ai_flags = AI_NUMERICSERV;
  ADDRINFOW* raw = nullptr;
  int resolved = GetAddrInfoW(toWide(host).c_str(), toWide(port).c_str(), &hints, &raw);
  if (resolved != 0) {
    detail = "cannot resolve " + host + ": " + describeWinsock(resolved);
    return NetStatus::Failed;
  }
  std::unique_ptr<ADDRINFOW, AddrInfoDeleter> list(raw);
  for (const ADDRINFOW* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(entry->ai_addr);
    // Each address is copied as raw sockaddr bytes, so it outlives FreeAddrInfoW. Entries are
    // appended after any already in addresses.
    addresses.push_back({entry->ai_family, entry->ai_socktype, entry->ai_protocol,
                         std::vector<unsigned char>(bytes, bytes + entry->ai_addrlen)});
  }
  return NetStatus::Ok;
}

NetStatus connectAddress(const Address& address, uint64_t deadline, SocketPtr& socket, std::string& error) {
  // Not inherited: the collectors start child processes while a request runs.
  const SOCKET s = WSASocketW(address.family, address.socketType, address.protocol, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  // The error is read at once, before the Socket wrapper or ioctlsocket can change it.
  const int socketError = WSAGetLastError();
  // Wrapping even INVALID_SOCKET is harmless, because the destructor skips it. Every later failure
  // then closes the socket through made.
  SocketPtr made(new Socket(s));
  u_long nonBlocking = 1;
  if (s == INVALID_SOCKET || ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    error = "socket: " + describeWinsock(s == INVALID_SOCKET ? socketError : WSAGetLastError());
    return NetStatus::Failed;
  }
  const auto* target = reinterpret_cast<const sockaddr*>(address.bytes.data());
  // A non-blocking connect usually fails with WSAEWOULDBLOCK. The wait only reports that the
  // socket is ready; SO_ERROR then tells success from refusal.
  if (connect(made->get(), target, static_cast<int>(address.bytes.size())) != 0) {
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) {
      error = describeWinsock(err);
      return NetStatus::Failed;
    }
    NetStatus waited = waitUntil(made->get(), Direction::Connect, deadline);
    if (waited != NetStatus::Ok) {
      error = waited == NetStatus::TimedOut ? "connect timed out" : describeWinsock(WSAGetLastError());
      return waited;
    }
    int soError = 0;
    int length = sizeof soError;
    if (getsockopt(made->get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) != 0) {
      soError = WSAGetLastError();
    }
    if (soError != 0) {
      error = describeWinsock(soError);
      return NetStatus::Failed;
    }
  }
  // Requests go out in one or two writes; do not hold them back for an ACK.
  BOOL one = TRUE;
  // The result is ignored. If this fails, only the sending delay stays on, and the connection
  // still works.
  setsockopt(made->get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  // The caller's socket is set only on success.
  socket = std::move(made);
  return NetStatus::Ok;
}

std::unique_ptr<NetStream> makePlainStream(SocketPtr socket, const NetWaitLimits& limits) {
  return std::make_unique<PlainStream>(std::move(socket), limits);
}

}  // namespace net
}  // namespace plat
