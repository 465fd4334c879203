#pragma once
// The trust rule of the TLS stream (net_stream.h), written once for both
// builds. The OS's certificate library (OpenSSL, CryptoAPI) only reads the
// facts below out of a certificate and checks a signature; what they mean
// is decided here.
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

// What the rule needs to know of one certificate.
struct CertificateFacts {
  std::string der;           // the certificate as encoded, for the byte-for-byte comparison
  int64_t notBefore = 0;     // validity, seconds since 1970-01-01 UTC, both ends included
  int64_t notAfter = 0;
  bool isAuthority = false;  // its basic constraints say CA
};

// Whether the server is trusted, judged on its leaf (the first certificate it
// presented; any others it sent are not looked at) against the anchor, the
// one certificate the caller pinned. The leaf is trusted when it is within
// its dates and is either the anchor, byte for byte, or signed directly by
// the anchor while the anchor is a CA within its own dates. Names play no
// part: not the host's, and not the subject or issuer names, so a leaf with
// the anchor's own subject is judged like any other. signedByAnchor is the
// OS's signature check of the leaf against the anchor's key, asked only when
// needed. now is in seconds since 1970-01-01 UTC. On false, why says what
// failed (for the log).
bool trustServerCertificate(const CertificateFacts* leaf, const CertificateFacts& anchor, int64_t now,
                            const std::function<bool()>& signedByAnchor, std::string& why);

}  // namespace plat
