// Client stream over Winsock, with Schannel (SSPI) for TLS.
// Every socket is non-blocking and every wait goes through select() with the
// caller's time-out (select rather than WSAPoll: WSAPoll does not report a
// refused connect on older Windows).
//
// Schannel is told to validate nothing (manual validation): the peer's
// certificate is judged by our own code against the one anchor before the
// stream is handed out. Wine's Schannel checks nothing by itself either, so
// this one rule holds on both.
#include "plat/net_stream.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <subauth.h>  // UNICODE_STRING, which the newer Schannel structures use
#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS  // declares SCH_CREDENTIALS
#include <schannel.h>
#include <security.h>

#include <cstring>
#include <vector>

#include "plat/clock.h"
#include "plat/fs.h"
#include "wide_text.h"

namespace plat {
namespace {

// Winsock stays started for the life of the process.
bool winsockStarted() {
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

std::string describeWinsock(int code) {
  for (const WinsockName& name : kWinsockNames) {
    if (name.code == code) return name.text;
  }
  return "Winsock error " + std::to_string(code);
}

std::string hex(unsigned long value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

class Socket {
 public:
  explicit Socket(SOCKET s = INVALID_SOCKET) : s_(s) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : s_(other.s_) { other.s_ = INVALID_SOCKET; }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      reset();
      s_ = other.s_;
      other.s_ = INVALID_SOCKET;
    }
    return *this;
  }
  ~Socket() { reset(); }
  SOCKET get() const { return s_; }

 private:
  void reset() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    s_ = INVALID_SOCKET;
  }
  SOCKET s_;
};

struct AddrInfoDeleter {
  void operator()(ADDRINFOW* list) const { FreeAddrInfoW(list); }
};
struct CertDeleter {
  void operator()(const CERT_CONTEXT* cert) const { CertFreeCertificateContext(cert); }
};
using CertPtr = std::unique_ptr<const CERT_CONTEXT, CertDeleter>;

class Credentials {
 public:
  Credentials() { SecInvalidateHandle(&handle_); }
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;
  ~Credentials() {
    if (SecIsValidHandle(&handle_)) FreeCredentialsHandle(&handle_);
  }
  CredHandle* get() { return &handle_; }

 private:
  CredHandle handle_;
};

class SecurityContext {
 public:
  SecurityContext() { SecInvalidateHandle(&handle_); }
  SecurityContext(const SecurityContext&) = delete;
  SecurityContext& operator=(const SecurityContext&) = delete;
  ~SecurityContext() {
    if (SecIsValidHandle(&handle_)) DeleteSecurityContext(&handle_);
  }
  CtxtHandle* get() { return &handle_; }
  bool valid() const { return SecIsValidHandle(&handle_); }

 private:
  CtxtHandle handle_;
};

// An output token that Schannel allocated; freed with FreeContextBuffer.
class OutputToken {
 public:
  OutputToken() {
    buffer_.BufferType = SECBUFFER_TOKEN;
    buffer_.cbBuffer = 0;
    buffer_.pvBuffer = nullptr;
    desc_.ulVersion = SECBUFFER_VERSION;
    desc_.cBuffers = 1;
    desc_.pBuffers = &buffer_;
  }
  OutputToken(const OutputToken&) = delete;
  OutputToken& operator=(const OutputToken&) = delete;
  ~OutputToken() {
    if (buffer_.pvBuffer != nullptr) FreeContextBuffer(buffer_.pvBuffer);
  }
  SecBufferDesc* desc() { return &desc_; }
  const char* data() const { return static_cast<const char*>(buffer_.pvBuffer); }
  size_t size() const { return buffer_.pvBuffer != nullptr ? buffer_.cbBuffer : 0; }

 private:
  SecBuffer buffer_;
  SecBufferDesc desc_;
};

enum class Direction { Read, Write, Connect };

// Waits until the socket is ready or the deadline (monotonic ms) passes.
NetStatus waitUntil(SOCKET s, Direction direction, uint64_t deadline) {
  for (;;) {
    uint64_t now = monotonicMs();
    if (now >= deadline) return NetStatus::TimedOut;
    uint64_t left = deadline - now > 60000 ? 60000 : deadline - now;
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (direction == Direction::Read) FD_SET(s, &readable);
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
    size_t piece = size - done > (1u << 20) ? (1u << 20) : size - done;
    int sent = send(s, data + done, static_cast<int>(piece), 0);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
    } else if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      NetStatus waited = waitUntil(s, Direction::Write, limits.waitEnd());
      if (waited != NetStatus::Ok) return waited;
    } else {
      return NetStatus::Failed;
    }
  }
  return NetStatus::Ok;
}

// Appends what arrives to buffer, waiting no later than the deadline.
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

bool isDecimalPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  unsigned long value = std::stoul(port);
  return value >= 1 && value <= 65535;
}

NetStatus connectOne(const ADDRINFOW& address, uint64_t deadline, Socket& out, std::string& detail) {
  // Not inherited: the collectors start child processes while a request runs.
  Socket sock(WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol, nullptr, 0,
                         WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  u_long nonBlocking = 1;
  if (sock.get() == INVALID_SOCKET || ioctlsocket(sock.get(), FIONBIO, &nonBlocking) != 0) {
    detail = "socket: " + describeWinsock(WSAGetLastError());
    return NetStatus::Failed;
  }
  if (connect(sock.get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) {
      detail = describeWinsock(err);
      return NetStatus::Failed;
    }
    NetStatus waited = waitUntil(sock.get(), Direction::Connect, deadline);
    if (waited != NetStatus::Ok) {
      detail = waited == NetStatus::TimedOut ? "connect timed out" : describeWinsock(WSAGetLastError());
      return waited;
    }
    int soError = 0;
    int length = sizeof soError;
    if (getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) != 0) {
      soError = WSAGetLastError();
    }
    if (soError != 0) {
      detail = describeWinsock(soError);
      return NetStatus::Failed;
    }
  }
  // Requests go out in one or two writes; do not hold them back for an ACK.
  BOOL one = TRUE;
  setsockopt(sock.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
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
  if (!winsockStarted()) {
    detail = "Winsock could not be started";
    return NetStatus::Failed;
  }
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  ADDRINFOW* raw = nullptr;
  int resolved = GetAddrInfoW(toWide(options.host).c_str(), toWide(options.port).c_str(), &hints, &raw);
  if (resolved != 0) {
    detail = "cannot resolve " + options.host + ": " + describeWinsock(resolved);
    return NetStatus::Failed;
  }
  std::unique_ptr<ADDRINFOW, AddrInfoDeleter> list(raw);
  const uint64_t deadline = NetWaitLimits(options).waitEnd();
  NetStatus status = NetStatus::Failed;
  std::string lastError = "no address";
  for (const ADDRINFOW* address = list.get(); address != nullptr; address = address->ai_next) {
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

  NetStatus writeAll(const char* data, size_t size) override { return sendAll(sock_.get(), data, size, limits_); }

  NetStatus readSome(char* data, size_t size, size_t& received) override {
    received = 0;
    int want = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    for (;;) {
      int got = recv(sock_.get(), data, want, 0);
      if (got > 0) {
        received = static_cast<size_t>(got);
        return NetStatus::Ok;
      }
      if (got == 0) return NetStatus::Closed;
      if (WSAGetLastError() != WSAEWOULDBLOCK) return NetStatus::Failed;
      NetStatus waited = waitUntil(sock_.get(), Direction::Read, limits_.waitEnd());
      if (waited != NetStatus::Ok) return waited;
    }
  }

 private:
  Socket sock_;
  NetWaitLimits limits_;
};

// The anchor is read before any connection is made, so a missing or broken
// file fails closed without touching the network.
NetStatus loadAnchor(const std::string& file, CertPtr& anchor, std::string& detail) {
  std::string pem;
  std::vector<BYTE> der;
  DWORD size = 0;
  if (readFile(file, pem) == 0 && !pem.empty() &&
      CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                           nullptr, nullptr) &&
      size > 0) {
    der.resize(size);
    if (CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                             &size, nullptr, nullptr)) {
      anchor.reset(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), size));
    }
  }
  if (!anchor) {
    detail = "server certificate file " + file + " is missing or not a PEM certificate";
    return NetStatus::TrustFailed;
  }
  return NetStatus::Ok;
}

bool withinValidity(const CERT_CONTEXT* cert) { return CertVerifyTimeValidity(nullptr, cert->pCertInfo) == 0; }

bool isCertificateAuthority(const CERT_CONTEXT* cert) {
  const CERT_EXTENSION* extension = CertFindExtension(szOID_BASIC_CONSTRAINTS2, cert->pCertInfo->cExtension,
                                                      cert->pCertInfo->rgExtension);
  if (extension == nullptr) return false;
  CERT_BASIC_CONSTRAINTS2_INFO info{};
  DWORD size = sizeof info;
  return CryptDecodeObjectEx(X509_ASN_ENCODING, szOID_BASIC_CONSTRAINTS2, extension->Value.pbData,
                             extension->Value.cbData, 0, nullptr, &info, &size) &&
         info.fCA;
}

// The trust rule, the same as the OpenSSL build's (the anchor as the only
// trust anchor, no intermediate certificates): the server's certificate is
// the anchor itself, byte for byte, or the anchor is a CA that signed it
// directly. Both within their validity. The host name is not compared: the
// anchor is the server's own certificate, whatever name it was issued for.
// Deliberately no chain engine: Wine's crypt32 has no exclusive roots, and
// these byte and signature checks mean the same on every system.
bool trusted(const CERT_CONTEXT* peer, const CERT_CONTEXT* anchor, std::string& why) {
  if (!withinValidity(peer)) {
    why = "certificate expired or not yet valid";
    return false;
  }
  if (peer->cbCertEncoded == anchor->cbCertEncoded &&
      std::memcmp(peer->pbCertEncoded, anchor->pbCertEncoded, peer->cbCertEncoded) == 0) {
    return true;
  }
  bool signedByAnchor =
      CertCompareCertificateName(X509_ASN_ENCODING, &peer->pCertInfo->Issuer, &anchor->pCertInfo->Subject) &&
      CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                        const_cast<CERT_CONTEXT*>(peer), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                        const_cast<CERT_CONTEXT*>(anchor), 0, nullptr);
  if (signedByAnchor && isCertificateAuthority(anchor) && withinValidity(anchor)) return true;
  why = "certificate does not match the server certificate file";
  return false;
}

constexpr ULONG kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_USE_SUPPLIED_CREDS |
                                ISC_REQ_MANUAL_CRED_VALIDATION;

// TLS 1.2 and later, no automatic validation and no client certificate. The
// newer SCH_CREDENTIALS form is tried first (it is the one that allows TLS
// 1.3), the older SCHANNEL_CRED where the system does not know it.
bool acquireCredentials(Credentials& credentials) {
  const DWORD flags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
  TLS_PARAMETERS parameters{};
  parameters.grbitDisabledProtocols = SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT |
                                      SP_PROT_TLS1_1_CLIENT;
  SCH_CREDENTIALS modern{};
  modern.dwVersion = SCH_CREDENTIALS_VERSION;
  modern.dwFlags = flags;
  modern.cTlsParameters = 1;
  modern.pTlsParameters = &parameters;
  wchar_t packageName[] = UNISP_NAME_W;
  TimeStamp expiry;
  if (AcquireCredentialsHandleW(nullptr, packageName, SECPKG_CRED_OUTBOUND, nullptr, &modern, nullptr, nullptr,
                                credentials.get(), &expiry) == SEC_E_OK) {
    return true;
  }
  SCHANNEL_CRED legacy{};
  legacy.dwVersion = SCHANNEL_CRED_VERSION;
  legacy.dwFlags = flags;
  legacy.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  return AcquireCredentialsHandleW(nullptr, packageName, SECPKG_CRED_OUTBOUND, nullptr, &legacy, nullptr, nullptr,
                                   credentials.get(), &expiry) == SEC_E_OK;
}

class TlsSession {
 public:
  TlsSession(Socket sock, std::wstring target, NetWaitLimits limits)
      : sock_(std::move(sock)), target_(std::move(target)), limits_(limits) {}

  ~TlsSession() { sendCloseNotify(); }

  // The handshake from the first message; input_ keeps whatever the server
  // sent beyond it (the first application data).
  NetStatus handshake(uint64_t deadline, std::string& detail) {
    if (!acquireCredentials(credentials_)) {
      detail = "TLS credentials unavailable";
      return NetStatus::Failed;
    }
    return negotiate(true, deadline, detail);
  }

  NetStatus verify(const CERT_CONTEXT* anchor, std::string& detail) {
    const CERT_CONTEXT* raw = nullptr;
    SECURITY_STATUS status = QueryContextAttributesW(context_.get(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &raw);
    CertPtr peer(raw);
    std::string why = "no certificate presented";
    if (status != SEC_E_OK || !peer || !trusted(peer.get(), anchor, why)) {
      detail = "server certificate not trusted: " + why;
      return NetStatus::TrustFailed;
    }
    SecPkgContext_ConnectionInfo connection{};
    if (QueryContextAttributesW(context_.get(), SECPKG_ATTR_CONNECTION_INFO, &connection) == SEC_E_OK &&
        (connection.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)) == 0) {
      detail = "TLS version below 1.2 negotiated";
      return NetStatus::Failed;
    }
    if (QueryContextAttributesW(context_.get(), SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK) {
      detail = "TLS stream sizes unavailable";
      return NetStatus::Failed;
    }
    anchor_.reset(CertDuplicateCertificateContext(anchor));
    return NetStatus::Ok;
  }

  NetStatus write(const char* data, size_t size) {
    std::vector<char> record;
    size_t done = 0;
    while (done < size) {
      size_t piece = size - done < sizes_.cbMaximumMessage ? size - done : sizes_.cbMaximumMessage;
      record.assign(sizes_.cbHeader + piece + sizes_.cbTrailer, 0);
      std::memcpy(record.data() + sizes_.cbHeader, data + done, piece);
      SecBuffer buffers[4];
      buffers[0] = {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()};
      buffers[1] = {static_cast<ULONG>(piece), SECBUFFER_DATA, record.data() + sizes_.cbHeader};
      buffers[2] = {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + piece};
      buffers[3] = {0, SECBUFFER_EMPTY, nullptr};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      if (EncryptMessage(context_.get(), 0, &desc, 0) != SEC_E_OK) return fail();
      NetStatus sent = sendAll(sock_.get(), record.data(),
                               buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer, limits_);
      if (sent != NetStatus::Ok) return sent;
      done += piece;
    }
    return NetStatus::Ok;
  }

  NetStatus read(char* data, size_t size, size_t& received) {
    received = 0;
    for (;;) {
      if (plainOffset_ < plain_.size()) {
        received = plain_.size() - plainOffset_ < size ? plain_.size() - plainOffset_ : size;
        std::memcpy(data, plain_.data() + plainOffset_, received);
        plainOffset_ += received;
        return NetStatus::Ok;
      }
      if (peerClosed_) return NetStatus::Closed;
      if (!healthy_) return NetStatus::Failed;
      bool needMore = input_.empty();
      if (!needMore) {
        NetStatus decrypted = decrypt(needMore);
        if (decrypted != NetStatus::Ok) return decrypted;
      }
      if (!needMore) continue;
      NetStatus got = receiveSome(sock_.get(), input_, limits_.waitEnd());
      if (got == NetStatus::Closed) {
        // An end without close_notify reads as the end of data, as in the
        // OpenSSL build (the HTTP framing judges whether the answer was
        // whole); an end inside a record is a failure.
        if (!input_.empty()) return fail();
        peerClosed_ = true;
      } else if (got != NetStatus::Ok) {
        return got;
      }
    }
  }

 private:
  NetStatus fail() {
    healthy_ = false;
    return NetStatus::Failed;
  }

  // Decrypts the next record of input_ into plain_, or sets needMore when
  // the record has not fully arrived yet.
  NetStatus decrypt(bool& needMore) {
    SecBuffer buffers[4];
    buffers[0] = {static_cast<ULONG>(input_.size()), SECBUFFER_DATA, input_.data()};
    buffers[1] = {0, SECBUFFER_EMPTY, nullptr};
    buffers[2] = {0, SECBUFFER_EMPTY, nullptr};
    buffers[3] = {0, SECBUFFER_EMPTY, nullptr};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    SECURITY_STATUS status = DecryptMessage(context_.get(), &desc, 0, nullptr);
    needMore = status == SEC_E_INCOMPLETE_MESSAGE;
    if (needMore) return NetStatus::Ok;
    if (status == SEC_I_CONTEXT_EXPIRED) {  // close_notify
      peerClosed_ = true;
      input_.clear();
      return NetStatus::Ok;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) return fail();
    plain_.clear();
    plainOffset_ = 0;
    std::vector<char> extra;
    for (const SecBuffer& buffer : buffers) {
      const char* bytes = static_cast<const char*>(buffer.pvBuffer);
      if (buffer.BufferType == SECBUFFER_DATA && bytes != nullptr) plain_.assign(bytes, bytes + buffer.cbBuffer);
      if (buffer.BufferType == SECBUFFER_EXTRA && bytes != nullptr) extra.assign(bytes, bytes + buffer.cbBuffer);
    }
    input_.swap(extra);
    if (status == SEC_I_RENEGOTIATE) return renegotiate();
    return NetStatus::Ok;
  }

  // The server started a new handshake (TLS 1.2) or sent post-handshake
  // messages (TLS 1.3 session tickets): carry it through, then judge the
  // certificate again, since a renegotiation may present another one.
  NetStatus renegotiate() {
    std::string detail;
    NetStatus status = negotiate(false, limits_.waitEnd(), detail);
    if (status != NetStatus::Ok) {
      healthy_ = false;
      return status;
    }
    if (verify(anchor_.get(), detail) != NetStatus::Ok) return fail();
    return NetStatus::Ok;
  }

  NetStatus negotiate(bool first, uint64_t deadline, std::string& detail) {
    SECURITY_STATUS status = SEC_I_CONTINUE_NEEDED;
    if (first) {
      OutputToken token;
      ULONG attributes = 0;
      status = InitializeSecurityContextW(credentials_.get(), nullptr, const_cast<wchar_t*>(target_.c_str()),
                                          kContextFlags, 0, 0, nullptr, 0, context_.get(), token.desc(),
                                          &attributes, nullptr);
      if (status != SEC_I_CONTINUE_NEEDED) {
        detail = "TLS handshake could not start (" + hex(status) + ")";
        return NetStatus::Failed;
      }
      NetStatus sent = sendAll(sock_.get(), token.data(), token.size(), limits_);
      if (sent != NetStatus::Ok) {
        detail = "TLS handshake: send failed";
        return sent;
      }
    }
    bool needInput = first || input_.empty();
    for (;;) {
      if (needInput) {
        NetStatus got = receiveSome(sock_.get(), input_, deadline);
        if (got != NetStatus::Ok) {
          detail = got == NetStatus::TimedOut ? "TLS handshake timed out" : "TLS handshake: connection closed";
          return got == NetStatus::TimedOut ? got : NetStatus::Failed;
        }
      }
      SecBuffer inputs[2];
      inputs[0] = {static_cast<ULONG>(input_.size()), SECBUFFER_TOKEN, input_.data()};
      inputs[1] = {0, SECBUFFER_EMPTY, nullptr};
      SecBufferDesc inputDesc{SECBUFFER_VERSION, 2, inputs};
      OutputToken token;
      ULONG attributes = 0;
      status = InitializeSecurityContextW(credentials_.get(), context_.get(), const_cast<wchar_t*>(target_.c_str()),
                                          kContextFlags, 0, 0, &inputDesc, 0, nullptr, token.desc(), &attributes,
                                          nullptr);
      if (status == SEC_E_INCOMPLETE_MESSAGE) {
        needInput = true;
        continue;
      }
      if (token.size() > 0 && sendAll(sock_.get(), token.data(), token.size(), limits_) != NetStatus::Ok) {
        detail = "TLS handshake: send failed";
        return NetStatus::Failed;
      }
      if (status == SEC_I_INCOMPLETE_CREDENTIALS) {  // asked for a client certificate: go on without one
        needInput = false;
        continue;
      }
      if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
        detail = "TLS handshake failed (" + hex(status) + ")";
        return NetStatus::Failed;
      }
      if (inputs[1].BufferType == SECBUFFER_EXTRA && inputs[1].cbBuffer > 0 && inputs[1].cbBuffer <= input_.size()) {
        input_.erase(input_.begin(), input_.end() - inputs[1].cbBuffer);
      } else {
        input_.clear();
      }
      if (status == SEC_E_OK) return NetStatus::Ok;
      needInput = input_.empty();
    }
  }

  // One try at close_notify; the socket is non-blocking, so this never waits.
  void sendCloseNotify() {
    if (!healthy_ || !context_.valid() || sizes_.cbMaximumMessage == 0) return;
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer control{sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc controlDesc{SECBUFFER_VERSION, 1, &control};
    if (ApplyControlToken(context_.get(), &controlDesc) != SEC_E_OK) return;
    OutputToken token;
    ULONG attributes = 0;
    SECURITY_STATUS status = InitializeSecurityContextW(credentials_.get(), context_.get(),
                                                        const_cast<wchar_t*>(target_.c_str()), kContextFlags, 0, 0,
                                                        nullptr, 0, nullptr, token.desc(), &attributes, nullptr);
    if ((status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED) && token.size() > 0) {
      send(sock_.get(), token.data(), static_cast<int>(token.size()), 0);
    }
  }

  Socket sock_;
  std::wstring target_;
  NetWaitLimits limits_;
  Credentials credentials_;
  SecurityContext context_;
  SecPkgContext_StreamSizes sizes_{};
  CertPtr anchor_;
  std::vector<char> input_;  // received, not yet decrypted
  std::vector<char> plain_;  // decrypted, not yet handed out
  size_t plainOffset_ = 0;
  bool peerClosed_ = false;
  bool healthy_ = true;
};

class TlsStream : public NetStream {
 public:
  explicit TlsStream(std::unique_ptr<TlsSession> session) : session_(std::move(session)) {}
  NetStatus writeAll(const char* data, size_t size) override { return session_->write(data, size); }
  NetStatus readSome(char* data, size_t size, size_t& received) override {
    return session_->read(data, size, received);
  }

 private:
  std::unique_ptr<TlsSession> session_;
};

}  // namespace

NetStatus netConnect(const NetConnectOptions& options, std::unique_ptr<NetStream>& stream, std::string& detail) {
  stream.reset();
  detail.clear();
  CertPtr anchor;
  if (options.useTls) {
    NetStatus loaded = loadAnchor(options.trustAnchorFile, anchor, detail);
    if (loaded != NetStatus::Ok) return loaded;
  }
  Socket sock;
  NetStatus status = connectTcp(options, sock, detail);
  if (status != NetStatus::Ok) return status;
  if (!options.useTls) {
    stream.reset(new PlainStream(std::move(sock), NetWaitLimits(options)));
    return NetStatus::Ok;
  }
  // The handshake names the server by the host given (SNI); Schannel leaves
  // the name out by itself when the host is an address.
  const uint64_t deadline = NetWaitLimits(options).waitEnd();
  auto session = std::make_unique<TlsSession>(std::move(sock), toWide(options.host), NetWaitLimits(options));
  status = session->handshake(deadline, detail);
  if (status == NetStatus::Ok) status = session->verify(anchor.get(), detail);
  if (status != NetStatus::Ok) return status;
  stream.reset(new TlsStream(std::move(session)));
  return NetStatus::Ok;
}

}  // namespace plat
