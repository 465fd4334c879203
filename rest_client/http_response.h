#pragma once
// Frames one HTTP/1.1 answer from the bytes as they arrive: status line and
// headers, then a body delimited by Content-Length, by chunked coding, or
// (when the answer names neither) by the peer closing the stream. Interim
// 1xx answers are skipped. The head and the body fail apart: a broken head is
// a failed exchange, a broken body only loses the body. A Content-Length
// that is not a decimal number, or two that differ, make a broken head. A
// body that runs to the close counts only when the close is the peer's own:
// over TLS one that ends without close_notify may have been cut anywhere,
// and the answer is refused (finishUnconfirmed). A body larger than
// kMaxBodyBytes is refused whole, whatever its framing: an answer of the
// management server is a JSON document of modest size, and an endless body
// must not grow until memory runs out.
#include <cstddef>
#include <string>

namespace rest {

constexpr size_t kMaxBodyBytes = size_t{64} << 20;

class HttpResponseParser {
 public:
  // Oversized: the body passed kMaxBodyBytes; Unconfirmed: the body ran to a
  // close that the peer did not confirm. Both fail the exchange like a broken head.
  enum class Phase { Head, Body, Done, HeadFailed, BodyFailed, Oversized, Unconfirmed };

  // Takes the next bytes of the stream.
  void feed(const char* data, size_t size);
  // The peer closed the stream (orderly end of data).
  void finish();
  // The stream ended without the peer confirming it (a TLS connection closed
  // without close_notify): as finish(), except that a body delimited by the
  // close is refused, since a cut would look the same.
  void finishUnconfirmed();
  // The stream broke (reset, time-out) before the answer was complete.
  void abort(const std::string& reason);

  Phase phase() const { return phase_; }
  bool complete() const { return phase_ == Phase::Done; }
  bool finished() const { return phase_ != Phase::Head && phase_ != Phase::Body; }
  int statusCode() const { return status_; }
  const std::string& body() const { return body_; }
  std::string takeBody() { return std::move(body_); }
  const std::string& failure() const { return failure_; }

 private:
  enum class Step { StatusLine, Headers, Length, ChunkSize, ChunkData, ChunkEnd, Trailers, ToClose };

  bool takeLine(std::string& line);
  void fail(const std::string& reason);
  // Ends the exchange as failed and lets go of what was gathered.
  void refuse(Phase phase, const std::string& reason);
  void refuseOversized();
  void succeed();
  void appendBody(const char* data, size_t size);
  void startBody();
  void parseStatusLine(const std::string& line);
  void parseHeader(const std::string& line);
  void parseChunkSize(const std::string& line);
  void run();

  Phase phase_ = Phase::Head;
  Step step_ = Step::StatusLine;
  std::string buffer_;
  size_t headerCount_ = 0;
  int status_ = 0;
  bool chunked_ = false;
  bool hasLength_ = false;  // a Content-Length header, its value in remaining_
  unsigned long long remaining_ = 0;
  std::string body_;
  std::string failure_;
};

}  // namespace rest
