// The TLS session of the POSIX network stream, over OpenSSL.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include "net_socket.h"
#include "plat/tls_trust.h"

namespace plat {
namespace net {
namespace {

std::string describeOpenSsl() {
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return "TLS failure";
  char buffer[256] = {};
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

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

int64_t unixSeconds(const ASN1_TIME* time, int64_t unreadable) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return unreadable;
  return static_cast<int64_t>(timegm(&parts));
}

CertificateFacts readFacts(X509* cert) {
  CertificateFacts facts;
  unsigned char* der = nullptr;
  int size = i2d_X509(cert, &der);
  if (size > 0) facts.der.assign(reinterpret_cast<const char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  // A date OpenSSL cannot read leaves the certificate never within its dates.
  facts.notBefore = unixSeconds(X509_get0_notBefore(cert), INT64_MAX);
  facts.notAfter = unixSeconds(X509_get0_notAfter(cert), INT64_MIN);
  facts.isAuthority = (X509_get_extension_flags(cert) & EXFLAG_CA) != 0;
  ERR_clear_error();
  return facts;
}

}  // namespace

class TrustAnchor {
 public:
  explicit TrustAnchor(X509Ptr cert) : cert_(std::move(cert)), facts_(readFacts(cert_.get())) {}
  X509* get() const { return cert_.get(); }
  const CertificateFacts& facts() const { return facts_; }

 private:
  X509Ptr cert_;
  CertificateFacts facts_;
};

namespace {

bool isAddressLiteral(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The peer's TCP connection ended without close_notify: OpenSSL 3 reports
// it as a protocol error of its own reason (a reset is SSL_ERROR_SYSCALL).
bool endedWithoutCloseNotify(int sslError) {
  return sslError == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

class TlsStream : public NetStream {
 public:
  TlsStream(SocketPtr socket, TrustAnchorPtr anchor, const NetWaitLimits& limits)
      : socket_(std::move(socket)), anchor_(std::move(anchor)), limits_(limits) {}

  ~TlsStream() override {
    // One try at close_notify; the socket is non-blocking, so this never waits.
    if (healthy_) SSL_shutdown(ssl_.get());
    ERR_clear_error();
  }

  // Sets the session up and handshakes, naming the server host (SNI) unless
  // it is an address.
  NetStatus open(const std::string& host, uint64_t deadline, std::string& detail) {
    ctx_ = makeContext();
    ssl_.reset(ctx_ ? SSL_new(ctx_.get()) : nullptr);
    const BIO_METHOD* method = socketMethodWithoutSignal();
    BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
    if (!ssl_ || bio == nullptr) {
      if (bio != nullptr) BIO_free(bio);
      detail = "TLS set-up failed: " + describeOpenSsl();
      return NetStatus::Failed;
    }
    BIO_set_fd(bio, socket_->get(), BIO_NOCLOSE);
    SSL_set_bio(ssl_.get(), bio, bio);  // the SSL owns the BIO from here on
    if (!isAddressLiteral(host)) SSL_set_tlsext_host_name(ssl_.get(), host.c_str());
    NetStatus status = handshake(deadline, detail);
    healthy_ = status == NetStatus::Ok;
    return status;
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
      if (err == SSL_ERROR_ZERO_RETURN) return NetStatus::Closed;  // close_notify
      if (endedWithoutCloseNotify(err)) {
        healthy_ = false;
        ERR_clear_error();
        return NetStatus::Truncated;
      }
      NetStatus waited = waitFor(err);
      if (waited != NetStatus::Ok) return waited;
    }
  }

 private:
  // No default paths, no system store and no chain building: OpenSSL's
  // verification is replaced whole by the shared trust rule (judgeChain),
  // which runs inside the handshake, so an untrusted server gets an alert
  // before the handshake ends. The host names are not compared with the
  // certificate: the anchor is the server's own certificate, issued for
  // whatever name the server chose, and pinning it is the stronger check.
  SslCtxPtr makeContext() {
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) return ctx;
    if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1) {
      ctx.reset();
      return ctx;
    }
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx.get(), judgeChain, this);
    // SSL_OP_IGNORE_UNEXPECTED_EOF stays off: it would make an end without
    // close_notify read like one with it, and only close_notify tells a whole
    // stream from one cut by a dropped connection.
    return ctx;
  }

  // OpenSSL's whole chain verification, for the first handshake and any
  // renegotiation alike: the leaf is the certificate the server sent first.
  static int judgeChain(X509_STORE_CTX* store, void* self) {
    bool trusted = static_cast<TlsStream*>(self)->trusted(X509_STORE_CTX_get0_cert(store));
    X509_STORE_CTX_set_error(store, trusted ? X509_V_OK : X509_V_ERR_CERT_REJECTED);
    return trusted ? 1 : 0;
  }

  bool trusted(X509* leaf) {
    CertificateFacts facts;
    if (leaf != nullptr) facts = readFacts(leaf);
    auto signedByAnchor = [&] {
      EVP_PKEY* key = X509_get0_pubkey(anchor_->get());
      bool verified = key != nullptr && X509_verify(leaf, key) == 1;
      ERR_clear_error();
      return verified;
    };
    return trustServerCertificate(leaf != nullptr ? &facts : nullptr, anchor_->facts(),
                                  static_cast<int64_t>(std::time(nullptr)), signedByAnchor, why_);
  }

  NetStatus handshake(uint64_t deadline, std::string& detail) {
    for (;;) {
      int result = SSL_connect(ssl_.get());
      if (result == 1) break;
      int err = SSL_get_error(ssl_.get(), result);
      NetStatus waited = NetStatus::Failed;
      if (err == SSL_ERROR_WANT_READ) {
        waited = waitUntil(socket_->get(), POLLIN, deadline);
      } else if (err == SSL_ERROR_WANT_WRITE) {
        waited = waitUntil(socket_->get(), POLLOUT, deadline);
      } else if (SSL_get_verify_result(ssl_.get()) != X509_V_OK) {
        ERR_clear_error();
        detail = "server certificate not trusted: " + why_;
        return NetStatus::TrustFailed;
      } else {
        detail = "TLS handshake failed: " + describeOpenSsl();
        return NetStatus::Failed;
      }
      if (waited != NetStatus::Ok) {
        detail = waited == NetStatus::TimedOut ? "TLS handshake timed out" : "TLS handshake failed";
        return waited;
      }
    }
    // Judged again here, not left to the callback alone (a server may, for
    // one, present no certificate at all): only a trusted peer ever sees a
    // byte of the request.
    X509Ptr peer(SSL_get1_peer_certificate(ssl_.get()));
    if (SSL_get_verify_result(ssl_.get()) != X509_V_OK || !trusted(peer.get())) {
      detail = "server certificate not trusted: " + why_;
      return NetStatus::TrustFailed;
    }
    return NetStatus::Ok;
  }

  NetStatus waitFor(int sslError) {
    if (sslError == SSL_ERROR_WANT_READ) return waitUntil(socket_->get(), POLLIN, limits_.waitEnd());
    if (sslError == SSL_ERROR_WANT_WRITE) return waitUntil(socket_->get(), POLLOUT, limits_.waitEnd());
    healthy_ = false;
    ERR_clear_error();
    return NetStatus::Failed;
  }

  SocketPtr socket_;
  TrustAnchorPtr anchor_;
  SslCtxPtr ctx_;
  SslPtr ssl_;
  NetWaitLimits limits_;
  std::string why_;  // why the rule last refused the server
  bool healthy_ = false;
};

}  // namespace

void TrustAnchorDeleter::operator()(TrustAnchor* anchor) const { delete anchor; }

TrustAnchorPtr parseTrustAnchor(const std::string& pem) {
  X509Ptr cert;
  if (pem.size() <= INT_MAX) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (bio) cert.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  }
  ERR_clear_error();
  return TrustAnchorPtr(cert ? new TrustAnchor(std::move(cert)) : nullptr);
}

NetStatus startTls(const std::string& host, TrustAnchorPtr anchor, SocketPtr socket, const NetWaitLimits& limits,
                   std::unique_ptr<NetStream>& stream, std::string& detail) {
  const uint64_t deadline = limits.waitEnd();
  auto session = std::make_unique<TlsStream>(std::move(socket), std::move(anchor), limits);
  NetStatus status = session->open(host, deadline, detail);
  if (status != NetStatus::Ok) return status;
  stream = std::move(session);
  return NetStatus::Ok;
}

}  // namespace net
}  // namespace plat
