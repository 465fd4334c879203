// The network stream against the peers of tests/fakes/tls_echo_server.py,
// which CTest starts before these tests (it writes its ports and certificates
// to $QARO_TEST_TMP/net_stream). A Windows build under Wine talks to the same
// Linux server over loopback.
#include "plat/net_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>
#include <string>

#include "plat/clock.h"

namespace plat {
namespace {

std::string serverDir() {
  const char* tmp = std::getenv("QARO_TEST_TMP");
  return std::string(tmp != nullptr ? tmp : ".") + "/net_stream";
}

std::string certificate(const std::string& name) { return serverDir() + "/" + name; }

std::map<std::string, std::string> readPorts() {
  std::map<std::string, std::string> ports;
  std::ifstream in(serverDir() + "/ports.txt");
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) ports[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return ports;
}

class NetStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ports_ = readPorts();
    if (ports_.empty()) FAIL() << "no test server: " << serverDir() << "/ports.txt is missing";
  }

  NetConnectOptions options(const std::string& portName, const std::string& anchor = "",
                            uint64_t timeoutMs = 5000) {
    NetConnectOptions o;
    o.host = "localhost";
    o.port = ports_[portName];
    o.useTls = !anchor.empty();
    o.trustAnchorFile = anchor.empty() ? "" : certificate(anchor);
    o.timeoutMs = timeoutMs;
    return o;
  }

  // Reads until the peer closes (or anything else ends the stream).
  static NetStatus readToEnd(NetStream& stream, std::string& text) {
    char buffer[4096];
    for (;;) {
      size_t received = 0;
      NetStatus status = stream.readSome(buffer, sizeof buffer, received);
      if (status != NetStatus::Ok) return status;
      EXPECT_GT(received, 0u);
      text.append(buffer, received);
    }
  }

  static NetStatus readExactly(NetStream& stream, size_t size, std::string& text) {
    char buffer[16384];
    while (text.size() < size) {
      size_t received = 0;
      size_t want = size - text.size() < sizeof buffer ? size - text.size() : sizeof buffer;
      NetStatus status = stream.readSome(buffer, want, received);
      if (status != NetStatus::Ok) return status;
      text.append(buffer, received);
    }
    return NetStatus::Ok;
  }

  // What the server recorded for one of its listeners: "accepted=N bytes=M".
  std::string stats(const std::string& name) {
    std::unique_ptr<NetStream> stream;
    std::string detail;
    if (netConnect(options("control"), stream, detail) != NetStatus::Ok) return "control: " + detail;
    std::string request = "stats " + name + "\n";
    std::string answer;
    if (stream->writeAll(request.data(), request.size()) != NetStatus::Ok) return "control: write failed";
    readToEnd(*stream, answer);
    return answer;
  }

  // What reached one listener while `connect` ran, in the form of stats().
  // The server serves the whole test run and counts from its start, so a
  // listener's records also hold an earlier run of this program (run again
  // by hand, or repeated): only the difference is this test's.
  std::string statsDuring(const std::string& name, const std::function<void()>& connect) {
    const std::string before = stats(name);
    connect();
    const std::string after = stats(name);
    long long acceptedBefore = 0, bytesBefore = 0, acceptedAfter = 0, bytesAfter = 0;
    if (std::sscanf(before.c_str(), "accepted=%lld bytes=%lld", &acceptedBefore, &bytesBefore) != 2) return before;
    if (std::sscanf(after.c_str(), "accepted=%lld bytes=%lld", &acceptedAfter, &bytesAfter) != 2) return after;
    return "accepted=" + std::to_string(acceptedAfter - acceptedBefore) +
           " bytes=" + std::to_string(bytesAfter - bytesBefore) + "\n";
  }

  void expectEcho(const NetConnectOptions& o) {
    std::unique_ptr<NetStream> stream;
    std::string detail;
    ASSERT_EQ(netConnect(o, stream, detail), NetStatus::Ok) << detail;
    ASSERT_NE(stream, nullptr);
    // Large enough to need several reads, small enough for the socket buffers
    // to hold while the echo comes back.
    std::string payload;
    for (size_t i = 0; payload.size() < 60000; ++i) payload += "line " + std::to_string(i) + "\r\n";
    ASSERT_EQ(stream->writeAll(payload.data(), payload.size()), NetStatus::Ok);
    std::string echoed;
    ASSERT_EQ(readExactly(*stream, payload.size(), echoed), NetStatus::Ok);
    EXPECT_EQ(echoed, payload);
  }

  std::map<std::string, std::string> ports_;
};

// The echo listener is on 127.0.0.1 only: "localhost" connects whichever
// address the resolver lists first.
TEST_F(NetStreamTest, PlainEchoOverLocalhost) { expectEcho(options("echo")); }

TEST_F(NetStreamTest, TlsEchoWithTheServersAnchor) {
  struct Case {
    const char* port;
    const char* anchor;
  };
  const Case cases[] = {
      {"tls", "right.pem"},      // self-signed server certificate pinned
      {"tls_ca", "leaf.pem"},    // CA-issued server certificate pinned itself
      {"tls_ca", "ca.pem"},      // the issuing CA as the anchor
      {"tls_twin", "right.pem"}, // signed by the anchor, with the anchor's own subject
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " with " + c.anchor);
    expectEcho(options(c.port, c.anchor));
  }
}

TEST_F(NetStreamTest, ForeignCertificateIsNotTrusted) {
  struct Case {
    const char* port;
    const char* anchor;
  };
  const Case cases[] = {
      {"tls", "other.pem"},         // same subject (CN=localhost), different key
      {"tls", "ca.pem"},            // a CA that did not issue the server certificate
      {"tls", "leaf.pem"},          // another server's certificate
      {"tls_ca", "right.pem"},      // neither the leaf nor its issuer
      {"tls_twin", "other.pem"},    // the names as the anchor's, the signature by another key
      {"tls_by_leaf", "leaf.pem"},  // signed by the anchor, but the anchor is no CA
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " with " + c.anchor);
    std::unique_ptr<NetStream> stream;
    std::string detail;
    EXPECT_EQ(netConnect(options(c.port, c.anchor), stream, detail), NetStatus::TrustFailed) << detail;
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(detail, "server certificate not trusted: certificate does not match the server certificate file");
  }
}

// Only this test uses the tls_watch listener, so its records are its own.
TEST_F(NetStreamTest, UntrustedServerReceivesNoApplicationBytes) {
  const std::string during = statsDuring("tls_watch", [&] {
    std::unique_ptr<NetStream> stream;
    std::string detail;
    EXPECT_EQ(netConnect(options("tls_watch", "other.pem"), stream, detail), NetStatus::TrustFailed) << detail;
  });
  EXPECT_EQ(during, "accepted=1 bytes=0\n");
}

// Only this test uses the witness listener: a bad anchor file fails before
// any connection is made.
TEST_F(NetStreamTest, UnusableAnchorFailsWithoutConnecting) {
  const std::string during = statsDuring("witness", [&] {
    const char* const anchors[] = {"missing.pem", "garbage.pem", "right.key", ""};
    for (const char* anchor : anchors) {
      SCOPED_TRACE(anchor);
      NetConnectOptions o = options("witness", "right.pem");
      o.trustAnchorFile = *anchor != '\0' ? certificate(anchor) : "";
      std::unique_ptr<NetStream> stream;
      std::string detail;
      EXPECT_EQ(netConnect(o, stream, detail), NetStatus::TrustFailed) << detail;
      EXPECT_EQ(stream, nullptr);
    }
  });
  EXPECT_EQ(during, "accepted=0 bytes=0\n");
}

TEST_F(NetStreamTest, TlsToPlainServerFailsPromptly) {
  const uint64_t timeoutMs = 4000;
  const uint64_t start = monotonicMs();
  std::unique_ptr<NetStream> stream;
  std::string detail;
  NetStatus status = netConnect(options("echo", "right.pem", timeoutMs), stream, detail);
  EXPECT_TRUE(status == NetStatus::Failed || status == NetStatus::TrustFailed) << static_cast<int>(status);
  EXPECT_EQ(stream, nullptr);
  EXPECT_LT(monotonicMs() - start, timeoutMs);
}

TEST_F(NetStreamTest, ExpiredCertificateSignedByTheAnchorIsNotTrusted) {
  if (ports_.count("tls_expired") == 0) GTEST_SKIP() << "the openssl tool could not make an expired certificate";
  std::unique_ptr<NetStream> stream;
  std::string detail;
  EXPECT_EQ(netConnect(options("tls_expired", "right.pem"), stream, detail), NetStatus::TrustFailed) << detail;
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(detail, "server certificate not trusted: certificate expired or not yet valid");
}

// Only this test uses the tls_old listener. On Windows the handshake may
// complete first; the version is refused before netConnect returns either way.
TEST_F(NetStreamTest, TlsBelowVersion12IsRefused) {
  if (ports_.count("tls_old") == 0) GTEST_SKIP() << "the test server's OpenSSL cannot speak TLS 1.1";
  const std::string during = statsDuring("tls_old", [&] {
    std::unique_ptr<NetStream> stream;
    std::string detail;
    EXPECT_EQ(netConnect(options("tls_old", "right.pem"), stream, detail), NetStatus::Failed) << detail;
    EXPECT_EQ(stream, nullptr);
  });
  EXPECT_EQ(during, "accepted=1 bytes=0\n");
}

TEST_F(NetStreamTest, SilentPeerTimesOut) {
  const uint64_t timeoutMs = 300;
  {
    std::unique_ptr<NetStream> stream;
    std::string detail;
    ASSERT_EQ(netConnect(options("silent", "", timeoutMs), stream, detail), NetStatus::Ok) << detail;
    const uint64_t start = monotonicMs();
    char buffer[64];
    size_t received = 0;
    EXPECT_EQ(stream->readSome(buffer, sizeof buffer, received), NetStatus::TimedOut);
    EXPECT_EQ(received, 0u);
    const uint64_t elapsed = monotonicMs() - start;
    EXPECT_GE(elapsed, timeoutMs - 20);
    EXPECT_LT(elapsed, timeoutMs + 3000);
  }
  {
    const uint64_t start = monotonicMs();
    std::unique_ptr<NetStream> stream;
    std::string detail;
    EXPECT_EQ(netConnect(options("silent", "right.pem", timeoutMs), stream, detail), NetStatus::TimedOut) << detail;
    EXPECT_EQ(stream, nullptr);
    const uint64_t elapsed = monotonicMs() - start;
    EXPECT_GE(elapsed, timeoutMs - 20);
    EXPECT_LT(elapsed, timeoutMs + 3000);
  }
}

// The deadline bounds every wait, the TLS handshake's included, however long
// the time-out: a silent handshake, and a peer that sends a byte every 50 ms
// (never silent for a whole wait), both end there.
TEST_F(NetStreamTest, DeadlineEndsEveryWait) {
  const uint64_t timeoutMs = 20000;
  const uint64_t deadlineAfterMs = 500;
  {
    NetConnectOptions o = options("silent", "right.pem", timeoutMs);
    const uint64_t start = monotonicMs();
    o.deadlineMs = start + deadlineAfterMs;
    std::unique_ptr<NetStream> stream;
    std::string detail;
    EXPECT_EQ(netConnect(o, stream, detail), NetStatus::TimedOut) << detail;
    const uint64_t elapsed = monotonicMs() - start;
    EXPECT_GE(elapsed, deadlineAfterMs - 20);
    EXPECT_LT(elapsed, timeoutMs);
  }
  const char* const listeners[][2] = {{"drip", ""}, {"tls_drip", "right.pem"}};
  for (const auto& l : listeners) {
    SCOPED_TRACE(l[0]);
    NetConnectOptions o = options(l[0], l[1], timeoutMs);
    const uint64_t start = monotonicMs();
    o.deadlineMs = start + deadlineAfterMs;
    std::unique_ptr<NetStream> stream;
    std::string detail;
    ASSERT_EQ(netConnect(o, stream, detail), NetStatus::Ok) << detail;
    std::string text;
    EXPECT_EQ(readToEnd(*stream, text), NetStatus::TimedOut);
    EXPECT_FALSE(text.empty());
    const uint64_t elapsed = monotonicMs() - start;
    EXPECT_GE(elapsed, deadlineAfterMs - 20);
    EXPECT_LT(elapsed, timeoutMs);
  }
}

// The peer ends the stream after one line. A plain close, and over TLS one
// after close_notify, read as the end of data; a TLS connection that ends
// without close_notify may have been cut anywhere, and reads as Truncated.
TEST_F(NetStreamTest, PeerCloseWithAndWithoutCloseNotify) {
  struct Case {
    const char* port;
    const char* anchor;
    NetStatus end;
  };
  const Case cases[] = {
      {"greet", "", NetStatus::Closed},
      {"tls_greet_notify", "right.pem", NetStatus::Closed},
      {"tls_greet", "right.pem", NetStatus::Truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    std::unique_ptr<NetStream> stream;
    std::string detail;
    ASSERT_EQ(netConnect(options(c.port, c.anchor), stream, detail), NetStatus::Ok) << detail;
    std::string text;
    EXPECT_EQ(readToEnd(*stream, text), c.end);
    EXPECT_EQ(text, "bye\n");
  }
}

TEST_F(NetStreamTest, UnreachableOrInvalidTargetFails) {
  struct Case {
    const char* host;
    std::string port;
  };
  const Case cases[] = {
      {"localhost", ports_["refused"]},  // nothing listens there
      {"localhost", "0"},
      {"localhost", "65536"},
      {"localhost", "http"},
      {"localhost", ""},
      {"no-such-host.invalid", ports_["echo"]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + ":" + c.port);
    NetConnectOptions o = options("echo");
    o.host = c.host;
    o.port = c.port;
    std::unique_ptr<NetStream> stream;
    std::string detail;
    EXPECT_EQ(netConnect(o, stream, detail), NetStatus::Failed) << detail;
    EXPECT_EQ(stream, nullptr);
    EXPECT_FALSE(detail.empty());
  }
}

}  // namespace
}  // namespace plat
