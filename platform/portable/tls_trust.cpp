#include "plat/tls_trust.h"

namespace plat {
namespace {

bool withinDates(const CertificateFacts& cert, int64_t now) { return cert.notBefore <= now && now <= cert.notAfter; }

}  // namespace

// No chain engine on either build: the system stores, intermediates and the
// chain builders' name matching are left out on purpose, so that this byte
// and signature rule means the same under OpenSSL, Windows and Wine (whose
// crypt32 has no exclusive roots).
bool trustServerCertificate(const CertificateFacts* leaf, const CertificateFacts& anchor, int64_t now,
                            const std::function<bool()>& signedByAnchor, std::string& why) {
  if (leaf == nullptr) {
    why = "no certificate presented";
    return false;
  }
  if (!withinDates(*leaf, now)) {
    why = "certificate expired or not yet valid";
    return false;
  }
  if (!leaf->der.empty() && leaf->der == anchor.der) return true;
  if (anchor.isAuthority && withinDates(anchor, now) && signedByAnchor()) return true;
  why = "certificate does not match the server certificate file";
  return false;
}

}  // namespace plat
