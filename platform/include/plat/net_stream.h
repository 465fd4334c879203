#pragma once
// A client byte stream over TCP, plain or TLS, with a time-out on every wait
// and, when the caller sets one, a deadline that no wait goes beyond.
// POSIX: sockets and OpenSSL. Windows: Winsock and Schannel.
// TLS trusts exactly one certificate, the file named by the caller (PEM): the
// server's certificate must be that anchor or be signed directly by it, by
// the rule of plat/tls_trust.h, the same on both builds; names are not
// compared (the anchor is the server's own certificate). The check is our
// own code, done before netConnect() returns, so no byte of a request
// reaches an unverified peer. TLS below 1.2 is refused before any request
// byte too: by OpenSSL in the handshake, on Windows after the handshake.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "plat/clock.h"

namespace plat {

enum class NetStatus {
  Ok,
  Closed,         // the peer closed the stream (read: orderly end of data;
                  // over TLS, after the peer's close_notify)
  Truncated,      // read, TLS only: the connection ended without close_notify,
                  // so the data may have been cut anywhere
  TimedOut,       // a wait exceeded the time-out or reached the deadline
  Failed,         // connect refused, reset, resolution failed, ...
  TrustFailed,    // TLS: anchor unreadable or the peer did not verify against it
};

struct NetConnectOptions {
  std::string host;               // "localhost": tried at each address it resolves to
  std::string port;               // decimal text
  bool useTls = false;
  std::string trustAnchorFile;    // PEM certificate, required when useTls
  uint64_t timeoutMs = 30000;     // real milliseconds, for each wait
  // monotonicMs() past which no wait goes on, connect and TLS handshake
  // included (0: none). A peer that answers every wait just in time, one byte
  // after another, cannot keep the stream busy beyond it.
  uint64_t deadlineMs = 0;
};

// The limits on every wait of one stream (a connect over all addresses, a
// handshake, one read, one write), taken from its options. Every wait of
// both builds takes its end from here.
struct NetWaitLimits {
  uint64_t timeoutMs;
  uint64_t deadlineMs;  // 0: none

  explicit NetWaitLimits(const NetConnectOptions& options)
      : timeoutMs(options.timeoutMs), deadlineMs(options.deadlineMs) {}
  // When a wait that starts now gives up: the time-out from now, or the
  // deadline when that comes first.
  uint64_t waitEnd() const {
    const uint64_t end = monotonicMs() + timeoutMs;
    return deadlineMs != 0 && deadlineMs < end ? deadlineMs : end;
  }
};

class NetStream {
 public:
  virtual ~NetStream() = default;
  // Sends all bytes or fails.
  virtual NetStatus writeAll(const char* data, size_t size) = 0;
  // Reads up to size bytes (at least 1 on Ok) into data.
  virtual NetStatus readSome(char* data, size_t size, size_t& received) = 0;
};

// Connects (and for TLS, handshakes and verifies). On failure stream is null
// and detail holds a short description for the log (never a secret).
NetStatus netConnect(const NetConnectOptions& options, std::unique_ptr<NetStream>& stream, std::string& detail);

}  // namespace plat
