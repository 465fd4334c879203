// Client stream over POSIX sockets, with OpenSSL for TLS.
// Every socket is non-blocking and every wait goes through poll() with the
// caller's time-out, so a silent or slow peer can never hang the program.
#include "plat/net_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "plat/clock.h"
#include "plat/fs.h"

namespace plat {
namespace {

// strerror_r comes in a GNU and an XSI form; these overloads take either.
[[maybe_unused]] std::string errorText(int result, const char* buffer) { return result == 0 ? buffer : "unknown error"; }
[[maybe_unused]] std::string errorText(const char* text, const char*) { return text; }

std::string describeErrno(int err) {
  char buffer[256] = {};
  return errorText(strerror_r(err, buffer, sizeof buffer), buffer);
}

std::string describeOpenSsl() {
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return "TLS failure";
  char buffer[256] = {};
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~Socket() { reset(); }
  int get() const { return fd_; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
struct SslCtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxDeleter>;
using SslPtr = std::unique_ptr<SSL, SslDeleter>;
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Waits until fd is ready for events or the deadline (monotonic ms) passes.
NetStatus waitUntil(int fd, short events, uint64_t deadline) {
  for (;;) {
    uint64_t now = monotonicMs();
    if (now >= deadline) return NetStatus::TimedOut;
    uint64_t left = deadline - now;
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, left > 60000 ? 60000 : static_cast<int>(left));
    if (ready > 0) return NetStatus::Ok;  // errors and hang-ups show in the next call
    if (ready < 0 && errno != EINTR) return NetStatus::Failed;
  }
}

bool setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

bool isDecimalPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  unsigned long value = std::stoul(port);
  return value >= 1 && value <= 65535;
}

NetStatus connectOne(const addrinfo& address, uint64_t deadline, Socket& out, std::string& detail) {
  Socket sock(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
  if (sock.get() < 0 || !setNonBlocking(sock.get())) {
    detail = "socket: " + describeErrno(errno);
    return NetStatus::Failed;
  }
  if (::connect(sock.get(), address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      detail = describeErrno(errno);
      return NetStatus::Failed;
    }
    NetStatus waited = waitUntil(sock.get(), POLLOUT, deadline);
    if (waited != NetStatus::Ok) {
      detail = waited == NetStatus::TimedOut ? "connect timed out" : "poll: " + describeErrno(errno);
      return waited;
    }
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
    if (err != 0) {
      detail = describeErrno(err);
      return NetStatus::Failed;
    }
  }
  // Requests go out in one or two writes; do not hold them back for an ACK.
  int one = 1;
  ::setsockopt(sock.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  out = std::move(sock);
  return NetStatus::Ok;
}

// Tries each address of the host in the order the resolver gives them
// ("localhost" may be ::1 first while the server listens on 127.0.0.1 only),
// all within one connect time-out.
NetStatus connectTcp(const NetConnectOptions& options, Socket& out, std::string& detail) {
  const std::string where = options.host + ":" + options.port;
  if (!isDecimalPort(options.port)) {
    detail = "invalid port " + options.port;
    return NetStatus::Failed;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* raw = nullptr;
  int resolved = ::getaddrinfo(options.host.c_str(), options.port.c_str(), &hints, &raw);
  if (resolved != 0) {
    detail = "cannot resolve " + options.host + ": " + gai_strerror(resolved);
    return NetStatus::Failed;
  }
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
  const uint64_t deadline = NetWaitLimits(options).waitEnd();
  NetStatus status = NetStatus::Failed;
  std::string lastError = "no address";
  for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
    if (monotonicMs() >= deadline) {
      status = NetStatus::TimedOut;
      lastError = "connect timed out";
      break;
    }
    status = connectOne(*address, deadline, out, lastError);
    if (status == NetStatus::Ok) return status;
  }
  detail = "connect to " + where + " failed: " + lastError;
  return status;
}

class PlainStream : public NetStream {
 public:
  PlainStream(Socket sock, NetWaitLimits limits) : sock_(std::move(sock)), limits_(limits) {}

  NetStatus writeAll(const char* data, size_t size) override {
    size_t done = 0;
    while (done < size) {
      // MSG_NOSIGNAL: a peer that went away is an error status, not SIGPIPE.
      ssize_t sent = ::send(sock_.get(), data + done, size - done, MSG_NOSIGNAL);
      if (sent > 0) {
        done += static_cast<size_t>(sent);
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        NetStatus waited = waitUntil(sock_.get(), POLLOUT, limits_.waitEnd());
        if (waited != NetStatus::Ok) return waited;
      } else {
        return NetStatus::Failed;
      }
    }
    return NetStatus::Ok;
  }

  NetStatus readSome(char* data, size_t size, size_t& received) override {
    received = 0;
    for (;;) {
      ssize_t got = ::recv(sock_.get(), data, size, 0);
      if (got > 0) {
        received = static_cast<size_t>(got);
        return NetStatus::Ok;
      }
      if (got == 0) return NetStatus::Closed;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return NetStatus::Failed;
      NetStatus waited = waitUntil(sock_.get(), POLLIN, limits_.waitEnd());
      if (waited != NetStatus::Ok) return waited;
    }
  }

 private:
  Socket sock_;
  NetWaitLimits limits_;
};

// OpenSSL's socket BIO writes with write(), which raises SIGPIPE when the peer
// has gone. Ignoring SIGPIPE process-wide would be inherited by every child
// the collectors start, so this BIO sends with MSG_NOSIGNAL instead and
// borrows everything else from the stock socket BIO.
int sendWithoutSignal(BIO* bio, const char* data, int size) {
  int fd = -1;
  BIO_get_fd(bio, &fd);
  BIO_clear_retry_flags(bio);
  ssize_t sent = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

const BIO_METHOD* socketMethodWithoutSignal() {
  static BIO_METHOD* method = [] {
    const BIO_METHOD* stock = BIO_s_socket();
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                    "socket without SIGPIPE");
    if (made == nullptr) return made;
    BIO_meth_set_write(made, sendWithoutSignal);
    BIO_meth_set_read(made, BIO_meth_get_read(stock));
    BIO_meth_set_ctrl(made, BIO_meth_get_ctrl(stock));
    BIO_meth_set_create(made, BIO_meth_get_create(stock));
    BIO_meth_set_destroy(made, BIO_meth_get_destroy(stock));
    return made;
  }();
  return method;
}

class TlsStream : public NetStream {
 public:
  TlsStream(Socket sock, SslCtxPtr ctx, SslPtr ssl, NetWaitLimits limits)
      : sock_(std::move(sock)), ctx_(std::move(ctx)), ssl_(std::move(ssl)), limits_(limits) {}

  ~TlsStream() override {
    // One try at close_notify; the socket is non-blocking, so this never waits.
    if (healthy_) SSL_shutdown(ssl_.get());
    ERR_clear_error();
  }

  NetStatus writeAll(const char* data, size_t size) override {
    size_t done = 0;
    while (done < size) {
      size_t written = 0;
      int result = SSL_write_ex(ssl_.get(), data + done, size - done, &written);
      if (result == 1) {
        done += written;
        continue;
      }
      NetStatus waited = waitFor(SSL_get_error(ssl_.get(), result));
      if (waited != NetStatus::Ok) return waited;
    }
    return NetStatus::Ok;
  }

  NetStatus readSome(char* data, size_t size, size_t& received) override {
    received = 0;
    for (;;) {
      int result = SSL_read_ex(ssl_.get(), data, size, &received);
      if (result == 1) return NetStatus::Ok;
      int err = SSL_get_error(ssl_.get(), result);
      if (err == SSL_ERROR_ZERO_RETURN) return NetStatus::Closed;
      NetStatus waited = waitFor(err);
      if (waited != NetStatus::Ok) return waited;
    }
  }

 private:
  NetStatus waitFor(int sslError) {
    if (sslError == SSL_ERROR_WANT_READ) return waitUntil(sock_.get(), POLLIN, limits_.waitEnd());
    if (sslError == SSL_ERROR_WANT_WRITE) return waitUntil(sock_.get(), POLLOUT, limits_.waitEnd());
    healthy_ = false;
    ERR_clear_error();
    return NetStatus::Failed;
  }

  Socket sock_;
  SslCtxPtr ctx_;
  SslPtr ssl_;
  NetWaitLimits limits_;
  bool healthy_ = true;
};

// The anchor is read before any connection is made, so a missing or broken
// file fails closed without touching the network.
NetStatus loadAnchor(const std::string& file, X509Ptr& anchor, std::string& detail) {
  std::string pem;
  if (readFile(file, pem) == 0 && !pem.empty() && pem.size() <= INT_MAX) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (bio) anchor.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  }
  ERR_clear_error();
  if (!anchor) {
    detail = "server certificate file " + file + " is missing or not a PEM certificate";
    return NetStatus::TrustFailed;
  }
  return NetStatus::Ok;
}

// A context whose only trust anchor is the given certificate: no default
// paths, no system store. Partial chains are allowed so that the anchor may be
// the server's own certificate even when a CA issued it; depth 0 admits the
// anchor itself or a certificate it signed directly, as on Windows.
SslCtxPtr makeContext(X509* anchor) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return ctx;
  X509_STORE* store = SSL_CTX_get_cert_store(ctx.get());
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx.get());
  if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1 || X509_STORE_add_cert(store, anchor) != 1 ||
      X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN) != 1) {
    ctx.reset();
    return ctx;
  }
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_verify_depth(ctx.get(), 0);
  // Servers often close without close_notify; the HTTP framing above judges
  // whether the answer was complete, so such an end reads as Closed.
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  return ctx;
}

bool isAddressLiteral(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The host names are not compared with the certificate: the anchor is the
// server's own certificate, issued for whatever name the server chose, and
// pinning it is the stronger check.
NetStatus handshake(SSL* ssl, int fd, uint64_t deadline, std::string& detail) {
  for (;;) {
    int result = SSL_connect(ssl);
    if (result == 1) break;
    int err = SSL_get_error(ssl, result);
    NetStatus waited = NetStatus::Failed;
    if (err == SSL_ERROR_WANT_READ) {
      waited = waitUntil(fd, POLLIN, deadline);
    } else if (err == SSL_ERROR_WANT_WRITE) {
      waited = waitUntil(fd, POLLOUT, deadline);
    } else {
      long verified = SSL_get_verify_result(ssl);
      if (verified != X509_V_OK) {
        ERR_clear_error();
        detail = std::string("server certificate not trusted: ") + X509_verify_cert_error_string(verified);
        return NetStatus::TrustFailed;
      }
      detail = "TLS handshake failed: " + describeOpenSsl();
      return NetStatus::Failed;
    }
    if (waited != NetStatus::Ok) {
      detail = waited == NetStatus::TimedOut ? "TLS handshake timed out" : "TLS handshake failed";
      return waited;
    }
  }
  // Checked again here, not left to the callback alone: only a verified peer
  // ever sees a byte of the request.
  X509Ptr peer(SSL_get1_peer_certificate(ssl));
  long verified = SSL_get_verify_result(ssl);
  if (!peer || verified != X509_V_OK) {
    detail = std::string("server certificate not trusted: ") +
             (peer ? X509_verify_cert_error_string(verified) : "no certificate presented");
    return NetStatus::TrustFailed;
  }
  return NetStatus::Ok;
}

NetStatus connectTls(const NetConnectOptions& options, X509Ptr anchor, Socket sock,
                     std::unique_ptr<NetStream>& stream, std::string& detail) {
  const uint64_t deadline = NetWaitLimits(options).waitEnd();
  SslCtxPtr ctx = makeContext(anchor.get());
  SslPtr ssl(ctx ? SSL_new(ctx.get()) : nullptr);
  const BIO_METHOD* method = socketMethodWithoutSignal();
  BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
  if (!ssl || bio == nullptr) {
    if (bio != nullptr) BIO_free(bio);
    detail = "TLS set-up failed: " + describeOpenSsl();
    return NetStatus::Failed;
  }
  BIO_set_fd(bio, sock.get(), BIO_NOCLOSE);
  SSL_set_bio(ssl.get(), bio, bio);  // the SSL owns the BIO from here on
  if (!isAddressLiteral(options.host)) SSL_set_tlsext_host_name(ssl.get(), options.host.c_str());
  NetStatus status = handshake(ssl.get(), sock.get(), deadline, detail);
  if (status != NetStatus::Ok) return status;
  stream.reset(new TlsStream(std::move(sock), std::move(ctx), std::move(ssl), NetWaitLimits(options)));
  return NetStatus::Ok;
}

}  // namespace

NetStatus netConnect(const NetConnectOptions& options, std::unique_ptr<NetStream>& stream, std::string& detail) {
  stream.reset();
  detail.clear();
  X509Ptr anchor;
  if (options.useTls) {
    NetStatus loaded = loadAnchor(options.trustAnchorFile, anchor, detail);
    if (loaded != NetStatus::Ok) return loaded;
  }
  Socket sock;
  NetStatus status = connectTcp(options, sock, detail);
  if (status != NetStatus::Ok) return status;
  if (options.useTls) return connectTls(options, std::move(anchor), std::move(sock), stream, detail);
  stream.reset(new PlainStream(std::move(sock), NetWaitLimits(options)));
  return NetStatus::Ok;
}

}  // namespace plat
