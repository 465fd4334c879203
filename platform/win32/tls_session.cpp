// The TLS session of the Windows network stream, over Schannel (SSPI).
//
// Schannel is told to validate nothing (manual validation): the peer's
// certificate is judged by the shared trust rule (plat/tls_trust.h) against
// the one anchor before the stream is handed out. Wine's Schannel checks
// nothing by itself either, so this one rule holds on both.
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
#include <subauth.h>  // UNICODE_STRING, which the newer Schannel structures use
#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS  // declares SCH_CREDENTIALS
#include <schannel.h>
#include <security.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "file_time.h"
#include "net_socket.h"
#include "plat/tls_trust.h"
#include "wide_text.h"

namespace plat {
namespace net {
namespace {

std::string hex(unsigned long value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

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

int64_t unixSeconds(const FILETIME& time) { return unixTicksOf(time) / 10000000; }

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

CertificateFacts readFacts(const CERT_CONTEXT* cert) {
  CertificateFacts facts;
  facts.der.assign(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
  facts.notBefore = unixSeconds(cert->pCertInfo->NotBefore);
  facts.notAfter = unixSeconds(cert->pCertInfo->NotAfter);
  facts.isAuthority = isCertificateAuthority(cert);
  return facts;
}

}  // namespace

class TrustAnchor {
 public:
  explicit TrustAnchor(CertPtr cert) : cert_(std::move(cert)), facts_(readFacts(cert_.get())) {}
  const CERT_CONTEXT* get() const { return cert_.get(); }
  const CertificateFacts& facts() const { return facts_; }

 private:
  CertPtr cert_;
  CertificateFacts facts_;
};

namespace {

// The TLS record type of an alert, the first byte of a record's header.
constexpr unsigned char kAlertRecordType = 21;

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
  TlsSession(SocketPtr socket, std::wstring target, TrustAnchorPtr anchor, const NetWaitLimits& limits)
      : socket_(std::move(socket)), target_(std::move(target)), anchor_(std::move(anchor)), limits_(limits) {}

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

  // The server's leaf (the certificate Schannel reports as the remote one;
  // any others it sent are not looked at) is judged by the shared rule, then
  // the version: where the system does not refuse TLS 1.0 or 1.1 in the
  // handshake itself, it is refused here, still before any request byte.
  NetStatus verify(std::string& detail) {
    const CERT_CONTEXT* raw = nullptr;
    if (QueryContextAttributesW(context_.get(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &raw) != SEC_E_OK) raw = nullptr;
    CertPtr leaf(raw);
    CertificateFacts facts;
    if (leaf) facts = readFacts(leaf.get());
    auto signedByAnchor = [&] {
      return CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                               const_cast<CERT_CONTEXT*>(leaf.get()),
                                               CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                               const_cast<CERT_CONTEXT*>(anchor_->get()), 0, nullptr) != FALSE;
    };
    std::string why;
    if (!trustServerCertificate(leaf ? &facts : nullptr, anchor_->facts(), static_cast<int64_t>(std::time(nullptr)),
                                signedByAnchor, why)) {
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
      NetStatus sent = sendAll(socket_->get(), record.data(),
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
      NetStatus got = receiveSome(socket_->get(), input_, limits_.waitEnd());
      if (got == NetStatus::Closed) {
        // The connection ended without close_notify (that one decrypts to
        // SEC_I_CONTEXT_EXPIRED), between records or inside one: what came
        // before may have been cut anywhere, as the OpenSSL build reports too.
        healthy_ = false;
        return NetStatus::Truncated;
      }
      if (got != NetStatus::Ok) return got;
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
    const bool alertRecord = static_cast<unsigned char>(input_.front()) == kAlertRecordType;
    SECURITY_STATUS status = DecryptMessage(context_.get(), &desc, 0, nullptr);
    needMore = status == SEC_E_INCOMPLETE_MESSAGE;
    if (needMore) return NetStatus::Ok;
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED) return fail();
    plain_.clear();
    plainOffset_ = 0;
    std::vector<char> extra;
    for (const SecBuffer& buffer : buffers) {
      const char* bytes = static_cast<const char*>(buffer.pvBuffer);
      if (buffer.BufferType == SECBUFFER_DATA && bytes != nullptr) plain_.assign(bytes, bytes + buffer.cbBuffer);
      if (buffer.BufferType == SECBUFFER_EXTRA && bytes != nullptr) extra.assign(bytes, bytes + buffer.cbBuffer);
    }
    input_.swap(extra);
    // Schannel reports close_notify as SEC_I_CONTEXT_EXPIRED. Wine's Schannel
    // decrypts it like data, to nothing; in TLS 1.2 the record's type, which
    // travels in the clear, still shows it was an alert. Either way the
    // server's own authenticated alert ended the stream, which no one
    // cutting the connection can forge.
    if (status == SEC_I_CONTEXT_EXPIRED || (status == SEC_E_OK && alertRecord && plain_.empty())) {
      peerClosed_ = true;
      plain_.clear();
      input_.clear();
      return NetStatus::Ok;
    }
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
    if (verify(detail) != NetStatus::Ok) return fail();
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
      NetStatus sent = sendAll(socket_->get(), token.data(), token.size(), limits_);
      if (sent != NetStatus::Ok) {
        detail = "TLS handshake: send failed";
        return sent;
      }
    }
    bool needInput = first || input_.empty();
    for (;;) {
      if (needInput) {
        NetStatus got = receiveSome(socket_->get(), input_, deadline);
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
      if (token.size() > 0 && sendAll(socket_->get(), token.data(), token.size(), limits_) != NetStatus::Ok) {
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
      send(socket_->get(), token.data(), static_cast<int>(token.size()), 0);
    }
  }

  SocketPtr socket_;
  std::wstring target_;
  TrustAnchorPtr anchor_;
  NetWaitLimits limits_;
  Credentials credentials_;
  SecurityContext context_;
  SecPkgContext_StreamSizes sizes_{};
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

void TrustAnchorDeleter::operator()(TrustAnchor* anchor) const { delete anchor; }

TrustAnchorPtr parseTrustAnchor(const std::string& pem) {
  std::vector<BYTE> der;
  DWORD size = 0;
  CertPtr cert;
  if (CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                           nullptr, nullptr) &&
      size > 0) {
    der.resize(size);
    if (CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                             &size, nullptr, nullptr)) {
      cert.reset(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), size));
    }
  }
  return TrustAnchorPtr(cert ? new TrustAnchor(std::move(cert)) : nullptr);
}

// The handshake names the server by the host given (SNI); Schannel leaves
// the name out by itself when the host is an address.
NetStatus startTls(const std::string& host, TrustAnchorPtr anchor, SocketPtr socket, const NetWaitLimits& limits,
                   std::unique_ptr<NetStream>& stream, std::string& detail) {
  const uint64_t deadline = limits.waitEnd();
  auto session = std::make_unique<TlsSession>(std::move(socket), toWide(host), std::move(anchor), limits);
  NetStatus status = session->handshake(deadline, detail);
  if (status == NetStatus::Ok) status = session->verify(detail);
  if (status != NetStatus::Ok) return status;
  stream = std::make_unique<TlsStream>(std::move(session));
  return NetStatus::Ok;
}

}  // namespace net
}  // namespace plat
