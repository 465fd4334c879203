// The TLS trust rule on facts alone; net_stream_test.cpp runs it against real
// certificates through OpenSSL and Schannel.
#include "plat/tls_trust.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_name.h"

namespace plat {
namespace {

// A fixed time handed to trustServerCertificate, so no case depends on the clock; kDay is a day in
// seconds.
constexpr int64_t kNow = 1800000000;
constexpr int64_t kDay = 86400;

// der stands in for the certificate's encoding: with no signature, the leaf is matched to the
// anchor by equal der.
CertificateFacts cert(const std::string& der, int64_t notBefore, int64_t notAfter, bool isAuthority) {
  CertificateFacts facts;
  facts.der = der;
  facts.notBefore = notBefore;
  facts.notAfter = notAfter;
  facts.isAuthority = isAuthority;
  return facts;
}

struct Case {
  const char* name;
  CertificateFacts leaf;
  CertificateFacts anchor;
  // What the signature callback returns when asked; why is the expected reason, empty when
  // trusted.
  bool signedByAnchor;
  bool trusted;
  const char* why;
};

// Valid from yesterday to tomorrow; the anchor a CA.
const CertificateFacts kCurrentLeaf = cert("leaf", kNow - kDay, kNow + kDay, false);
const CertificateFacts kCurrentCa = cert("anchor", kNow - kDay, kNow + kDay, true);
const char* const kNoMatch = "certificate does not match the server certificate file";
// Validity takes in both ends: notBefore or notAfter equal to kNow is trusted, one second past
// either is not. An out-of-date leaf gets kOutOfDates, but an expired or non-CA anchor gets
// kNoMatch.
const char* const kOutOfDates = "certificate expired or not yet valid";

// A self-signed anchor presented by the server itself need be no CA.
const Case kCases[] = {
    {"the anchor itself", cert("anchor", kNow - kDay, kNow + kDay, false),
     cert("anchor", kNow - kDay, kNow + kDay, false), false, true, ""},
    {"the anchor itself on its first second", cert("anchor", kNow, kNow + kDay, false),
     cert("anchor", kNow, kNow + kDay, false), false, true, ""},
    {"the anchor itself on its last second", cert("anchor", kNow - kDay, kNow, false),
     cert("anchor", kNow - kDay, kNow, false), false, true, ""},
    {"the anchor itself, expired", cert("anchor", kNow - 2 * kDay, kNow - 1, false),
     cert("anchor", kNow - 2 * kDay, kNow - 1, false), false, false, kOutOfDates},
    {"the anchor itself, not yet valid", cert("anchor", kNow + 1, kNow + kDay, false),
     cert("anchor", kNow + 1, kNow + kDay, false), false, false, kOutOfDates},
    {"signed by the anchor", kCurrentLeaf, kCurrentCa, true, true, ""},
    {"signed by the anchor, expired", cert("leaf", kNow - 2 * kDay, kNow - kDay, false), kCurrentCa, true, false,
     kOutOfDates},
    {"signed by the anchor, not yet valid", cert("leaf", kNow + kDay, kNow + 2 * kDay, false), kCurrentCa, true, false,
     kOutOfDates},
    {"signed by an expired anchor", kCurrentLeaf, cert("anchor", kNow - 2 * kDay, kNow - kDay, true), true, false,
     kNoMatch},
    {"signed by an anchor that is no CA", kCurrentLeaf, cert("anchor", kNow - kDay, kNow + kDay, false), true, false,
     kNoMatch},
    {"not signed by the anchor", kCurrentLeaf, kCurrentCa, false, false, kNoMatch},
    {"empty encodings are never equal", cert("", kNow - kDay, kNow + kDay, false),
     cert("", kNow - kDay, kNow + kDay, false), false, false, kNoMatch},
};

class TlsTrustRule : public ::testing::TestWithParam<Case> {};

TEST_P(TlsTrustRule, JudgesTheLeaf) {
  const Case& c = GetParam();
  int signatureChecks = 0;
  // Counts calls, so the test can require at most one signature check for each verdict.
  auto signedByAnchor = [&] {
    ++signatureChecks;
    return c.signedByAnchor;
  };
  std::string why;
  EXPECT_EQ(trustServerCertificate(&c.leaf, c.anchor, kNow, signedByAnchor, why), c.trusted);
  EXPECT_EQ(why, c.why);
  EXPECT_LE(signatureChecks, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, TlsTrustRule, ::testing::ValuesIn(kCases), qaro_test::CaseName());

TEST(TlsTrustRuleTest, NoCertificateIsNotTrusted) {
  std::string why;
  // The callback would say signed, yet a null leaf is refused with its own reason.
  EXPECT_FALSE(trustServerCertificate(nullptr, kCurrentCa, kNow, [] { return true; }, why));
  EXPECT_EQ(why, "no certificate presented");
}

// The anchor itself is trusted on its bytes, with no signature check.
TEST(TlsTrustRuleTest, TheAnchorItselfAsksForNoSignature) {
  const CertificateFacts anchor = cert("anchor", kNow - kDay, kNow + kDay, false);
  bool asked = false;
  std::string why;
  // The lambda returns true, so asking would not change the verdict; only asked shows whether it
  // was called.
  EXPECT_TRUE(trustServerCertificate(&anchor, anchor, kNow, [&] { return asked = true; }, why));
  EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace plat
