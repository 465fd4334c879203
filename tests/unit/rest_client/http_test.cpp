// The request bytes and the framing of answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plat/clock.h"
#include "rest_client/http_exchange.h"
#include "rest_client/http_request.h"
#include "rest_client/http_response.h"
#include "rest_client/rest_run.h"

namespace rest {
namespace {

// method is left at its default, which builds GET; the four-byte "null" body is still sent with
// its length, and the Cookie line appears only because hasSession is set.
TEST(HttpRequest, GetCarriesNullAndTheCookie) {
  HttpRequest request;
  request.path = "/plaxor/api/components";
  request.hostHeader = "localhost:8080";
  request.body = "null";
  request.hasSession = true;
  request.sessionId = "ABC";
  EXPECT_EQ(buildRequestBytes(request),
            "GET /plaxor/api/components HTTP/1.1\r\n"
            "Host: localhost:8080\r\n"
            "Accept-Encoding: identity\r\n"
            "Content-Length: 4\r\n"
            "Accept: application/json\r\n"
            "Accept-Language: en\r\n"
            "Content-Type: application/json; charset=utf-8\r\n"
            "Cookie: JSESSIONID=ABC\r\n"
            "\r\n"
            "null");
}

TEST(HttpRequest, LoginPostsTheAccountWithoutCookie) {
  HttpRequest request;
  request.method = Method::Post;
  request.path = "/plaxor/api/login-session";
  request.hostHeader = "localhost";
  request.body = accountBody("TELVARRESTADMIN", "pa\"ss\xC3\xA9");
  EXPECT_EQ(request.body, "{\"user\": \"TELVARRESTADMIN\", \"password\": \"pa\\\"ss\\u00e9\"}");
  // Content-Length 55 counts the escaped body, not the raw password; with hasSession left unset
  // there is no Cookie line.
  EXPECT_EQ(buildRequestBytes(request),
            "POST /plaxor/api/login-session HTTP/1.1\r\n"
            "Host: localhost\r\n"
            "Accept-Encoding: identity\r\n"
            "Content-Length: 55\r\n"
            "Accept: application/json\r\n"
            "Accept-Language: en\r\n"
            "Content-Type: application/json; charset=utf-8\r\n"
            "\r\n" +
                request.body);
}

// The port is left out only when it is the default of the scheme: 80 without TLS, 443 with it; any
// other pairing keeps it.
TEST(HttpRequest, HostLeavesOutTheSchemesDefaultPort) {
  EXPECT_EQ(hostHeaderValue(80, false), "localhost");
  EXPECT_EQ(hostHeaderValue(443, true), "localhost");
  EXPECT_EQ(hostHeaderValue(443, false), "localhost:443");
  EXPECT_EQ(hostHeaderValue(80, true), "localhost:80");
  EXPECT_EQ(hostHeaderValue(8443, true), "localhost:8443");
}

// An empty text gives the scheme's default port and leading zeros are allowed ("080" is 80);
// anything beyond 65535, a sign, a blank or a letter fails.
TEST(HttpRequest, PortNumbers) {
  const struct {
    const char* text;
    bool https;
    bool ok;
    int port;
  } cases[] = {{"8080", false, true, 8080}, {"", false, true, 80},   {"", true, true, 443},
               {"080", false, true, 80},    {"65535", true, true, 65535}, {"65536", true, false, 0},
               {"12a", true, false, 0},     {" 80", false, false, 0}, {"-1", false, false, 0},
               {"999999", false, false, 0}};
  for (const auto& c : cases) {
    int port = 0;
    EXPECT_EQ(parsePortNumber(c.text, c.https, port), c.ok) << c.text;
    // port is checked only on success; on failure its value is not compared.
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

// A path is refused for a blank, CR or LF, DEL or any byte of 0x80 and above; a header value is
// refused only for CR or LF, so empty text and blanks pass.
TEST(HttpRequest, PathAndHeaderChecks) {
  EXPECT_TRUE(isSendablePath("/plaxor/api/fru/G?fruid=1"));
  EXPECT_FALSE(isSendablePath("/a b"));
  EXPECT_FALSE(isSendablePath("/a\r\nb"));
  EXPECT_FALSE(isSendablePath("/a\x7f"));
  EXPECT_FALSE(isSendablePath("/\xC3\xA9"));
  EXPECT_TRUE(isSafeHeaderValue(""));
  EXPECT_TRUE(isSafeHeaderValue("AB cd=1"));
  EXPECT_FALSE(isSafeHeaderValue("a\rb"));
  EXPECT_FALSE(isSafeHeaderValue("a\nb"));
}

// What the parser holds after framing: its final phase, the status code and the gathered body.
struct Framed {
  HttpResponseParser::Phase phase;
  int status;
  std::string body;
};

// Feeds the bytes in pieces of the given size, then the end of the stream.
Framed frame(const std::string& bytes, size_t piece, bool close = true) {
  HttpResponseParser parser;
  // Feeding stops once the parser has finished; a piece that runs past the end, like "EXTRA" after
  // a four-byte body, is ignored by the parser itself.
  for (size_t i = 0; i < bytes.size() && !parser.finished(); i += piece) {
    parser.feed(bytes.data() + i, std::min(piece, bytes.size() - i));
  }
  // finish() reports the end of the stream, which is what ends a body that has no length and no
  // chunking; close false leaves the connection open.
  if (close) parser.finish();
  return {parser.phase(), parser.statusCode(), parser.body()};
}

TEST(HttpResponse, Framings) {
  using P = HttpResponseParser::Phase;
  // Chunk extensions and trailers are skipped, chunked wins over any Content-Length, 1xx heads are
  // dropped with their headers, 204 has no body, and LF alone ends lines. 67108865 and hex 4000001
  // are both one byte over 64 MiB.
  const struct {
    const char* name;
    std::string bytes;
    bool close;
    P phase;
    int status;
    const char* body;
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnullEXTRA", false, P::Done, 200, "null"},
      {"length zero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, P::Done, 200, ""},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\n{\"a\r\n5\r\n\":1}\n\r\n0\r\nT: 1\r\n\r\n",
       false, P::Done, 200, "{\"a\":1}\n"},
      {"chunked wins over length",
       "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: CHUNKED\r\n\r\n2\r\n[]\r\n0\r\n\r\n", false, P::Done,
       200, "[]"},
      {"chunked end at close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n0\r\n", true, P::Done,
       200, "[]"},
      {"to close", "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n{\"a\":\r\n2}", true, P::Done, 200,
       "{\"a\":\r\n2}"},
      {"LF only head", "HTTP/1.1 404 Not Found\nContent-Length: 2\n\n{}", false, P::Done, 404, "{}"},
      {"interim answer skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\n1",
       false, P::Done, 201, "1"},
      {"no body on 204", "HTTP/1.1 204 No Content\r\n\r\n", false, P::Done, 204, ""},
      {"status without reason", "HTTP/1.1 302\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", false, P::Done, 302, ""},
      {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nnull", true, P::BodyFailed, 200, ""},
      {"broken chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", true, P::BodyFailed, 200,
       ""},
      {"chunk without its CR LF", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[]XX0\r\n\r\n", true,
       P::BodyFailed, 200, ""},
      {"chunks cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n[]", true, P::BodyFailed, 200, ""},
      {"closed at once", "", true, P::HeadFailed, 0, ""},
      {"closed in head", "HTTP/1.1 200 OK\r\nContent-", true, P::HeadFailed, 200, ""},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", true, P::HeadFailed, 0, ""},
      {"bad status", "HTTP/1.1 2000 OK\r\n\r\n", true, P::HeadFailed, 0, ""},
      {"status letters", "HTTP/1.1 abc OK\r\n\r\n", true, P::HeadFailed, 0, ""},
      {"status cut short", "HTTP/1.1 20\r\n\r\n", true, P::HeadFailed, 0, ""},
      {"same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\ncontent-length:  02\r\n\r\n[]", false, P::Done,
       200, "[]"},
      {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n[] ", true,
       P::HeadFailed, 0, ""},
      {"a length and a broken one", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2x\r\n\r\n[]", true,
       P::HeadFailed, 0, ""},
      {"lengths of an interim answer do not count",
       "HTTP/1.1 100 Continue\r\nContent-Length: 5\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]", false,
       P::Done, 200, "[]"},
      {"length over the cap", "HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n[", false, P::Oversized, 200, ""},
      {"chunk over the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4000001\r\n[", false,
       P::Oversized, 200, ""},
  };
  for (const auto& c : cases) {
    // Pieces of 1 and 3 bytes split CR LF pairs, header names and chunk sizes between feeds, and
    // 4096 usually gives everything at once; each split must give the same result.
    for (size_t piece : {size_t(1), size_t(3), size_t(4096)}) {
      const Framed framed = frame(c.bytes, piece, c.close);
      EXPECT_EQ(framed.phase, c.phase) << c.name << " piece " << piece;
      // After a failed head the status may be 0 or a partial value, so it is not compared.
      if (c.phase == P::HeadFailed) continue;
      EXPECT_EQ(framed.status, c.status) << c.name;
      // The body is compared only when the answer is complete; failed framings are not expected to
      // keep it.
      if (c.phase == P::Done) {
        EXPECT_EQ(framed.body, c.body) << c.name << " piece " << piece;
      }
    }
  }
}

// Content-Length is digits alone, with blanks around the value at most: any
// other value, or a blank between the name and its colon, leaves the body's
// end in doubt and fails the head. The same number repeated is one length.
TEST(HttpResponse, ContentLengthIsADecimalNumberOrTheAnswerIsRefused) {
  using P = HttpResponseParser::Phase;
  const struct {
    const char* lengthHeaders;
    P phase;
  } cases[] = {
      {"Content-Length: 2\r\n", P::Done},
      {"Content-Length:2\r\n", P::Done},
      {"Content-Length: \t 2 \t\r\n", P::Done},
      {"content-length: 0002\r\n", P::Done},
      {"Content-Length: 2\r\nContent-Length: 02\r\n", P::Done},
      {"Content-Length: 2, 2\r\n", P::Done},
      {"Content-Length: 2,2,002\r\n", P::Done},
      {"Content-Length: +2\r\n", P::HeadFailed},
      {"Content-Length: -2\r\n", P::HeadFailed},
      {"Content-Length: 2a\r\n", P::HeadFailed},
      {"Content-Length: 0x2\r\n", P::HeadFailed},
      {"Content-Length: two\r\n", P::HeadFailed},
      {"Content-Length: 2 2\r\n", P::HeadFailed},
      {"Content-Length: 2.0\r\n", P::HeadFailed},
      {"Content-Length:\r\n", P::HeadFailed},
      {"Content-Length:   \r\n", P::HeadFailed},
      {"Content-Length: 2,\r\n", P::HeadFailed},
      {"Content-Length: ,2\r\n", P::HeadFailed},
      {"Content-Length: 2, 3\r\n", P::HeadFailed},
      {"Content-Length: 2\r\nContent-Length: +2\r\n", P::HeadFailed},
      {"Content-Length: x\r\nContent-Length: 2\r\n", P::HeadFailed},
      // 2^64 and beyond do not fit; 2^64 - 1 is a number, far over the cap.
      {"Content-Length: 18446744073709551616\r\n", P::HeadFailed},
      {"Content-Length: 99999999999999999999999999\r\n", P::HeadFailed},
      {"Content-Length: 18446744073709551615\r\n", P::Oversized},
      {"Content-Length : 2\r\n", P::HeadFailed},
      {"Content-Length\t: 2\r\n", P::HeadFailed},
      {"Content-Length: 2\r\n Content-Length: 2\r\n", P::HeadFailed},
      {"Transfer-Encoding : chunked\r\nContent-Length: 2\r\n", P::HeadFailed},
  };
  for (const auto& c : cases) {
    // The body "[]" follows the headers and the stream is never closed, so only a valid length of
    // 2 can end the answer.
    const std::string bytes = std::string("HTTP/1.1 200 OK\r\n") + c.lengthHeaders + "\r\n[]";
    for (size_t piece : {size_t(1), size_t(4096)}) {
      const Framed framed = frame(bytes, piece, false);
      EXPECT_EQ(framed.phase, c.phase) << c.lengthHeaders << " piece " << piece;
      if (c.phase == P::Done) {
        EXPECT_EQ(framed.body, "[]") << c.lengthHeaders;
      }
    }
  }
}

// Over TLS a close without close_notify may be a cut anywhere: a body that
// runs to the close is refused then, while the other framings tell a cut by
// themselves and keep their usual judgement.
TEST(HttpResponse, UnconfirmedCloseRefusesOnlyABodyThatRunsToTheClose) {
  using P = HttpResponseParser::Phase;
  const struct {
    const char* name;
    std::string bytes;
    P phase;
  } cases[] = {
      {"to close", "HTTP/1.1 200 OK\r\n\r\n[1,2]", P::Unconfirmed},
      {"to close, no body yet", "HTTP/1.1 200 OK\r\n\r\n", P::Unconfirmed},
      {"length, whole", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n[1,2]", P::Done},
      {"length, short", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n[1,2]", P::BodyFailed},
      {"chunked, last chunk seen", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n0\r\n", P::Done},
      {"chunked, cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n[]", P::BodyFailed},
      {"head, cut", "HTTP/1.1 200 OK\r\nContent-", P::HeadFailed},
  };
  // The whole answer arrives in one feed, then the stream ends without confirmation.
  for (const auto& c : cases) {
    HttpResponseParser parser;
    parser.feed(c.bytes.data(), c.bytes.size());
    parser.finishUnconfirmed();
    EXPECT_EQ(parser.phase(), c.phase) << c.name;
    // The unconfirmed body is dropped and the failure text names close_notify.
    if (c.phase == P::Unconfirmed) {
      EXPECT_TRUE(parser.body().empty()) << c.name;
      EXPECT_NE(parser.failure().find("close_notify"), std::string::npos) << parser.failure();
    }
  }
}

TEST(HttpResponse, TooManyHeadersOrTooLongALine) {
  std::string many = "HTTP/1.1 200 OK\r\n";
  // 101 header lines are more than the parser accepts.
  for (int i = 0; i < 101; ++i) many += "X-" + std::to_string(i) + ": 1\r\n";
  EXPECT_EQ(frame(many + "\r\n", 4096).phase, HttpResponseParser::Phase::HeadFailed);
  // One header line of over 70000 bytes fails the head before any close, since it never ends.
  EXPECT_EQ(frame("HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a'), 4096, false).phase,
            HttpResponseParser::Phase::HeadFailed);
}

// A body may reach the cap, never pass it, whatever its framing; past it the
// answer is refused and what was gathered is let go.
TEST(HttpResponse, BodyIsCappedInEveryFraming) {
  // 2^20 bytes; 64 of them make exactly 64 MiB.
  const std::string megabyte(size_t{1} << 20, '0');
  const struct {
    const char* name;
    std::string head;
    std::string piece;  // sent again and again
  } cases[] = {
      {"to close", "HTTP/1.1 200 OK\r\n\r\n", megabyte},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "100000\r\n" + megabyte + "\r\n"},
  };
  for (const auto& c : cases) {
    HttpResponseParser parser;
    parser.feed(c.head.data(), c.head.size());
    size_t pieces = 0;
    // The bound keeps the loop finite if the cap were never hit; the cap holds 64 pieces and the
    // 65th passes it.
    while (!parser.finished() && pieces <= 64) {
      parser.feed(c.piece.data(), c.piece.size());
      ++pieces;
    }
    EXPECT_EQ(parser.phase(), HttpResponseParser::Phase::Oversized) << c.name;
    EXPECT_EQ(pieces, 65u) << c.name;
    EXPECT_TRUE(parser.body().empty()) << c.name;
  }
  // A declared length equal to the cap is accepted and ends after exactly 64 megabytes.
  std::string atTheCap = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxBodyBytes) + "\r\n\r\n";
  HttpResponseParser parser;
  parser.feed(atTheCap.data(), atTheCap.size());
  for (int i = 0; i < 64; ++i) parser.feed(megabyte.data(), megabyte.size());
  EXPECT_EQ(parser.phase(), HttpResponseParser::Phase::Done);
  EXPECT_EQ(parser.body().size(), kMaxBodyBytes);
}

TEST(HttpResponse, AbortInBodyLosesOnlyTheBody) {
  HttpResponseParser parser;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nnu";
  parser.feed(head.data(), head.size());
  // An abort after the head has been read keeps the head and fails only the body.
  parser.abort("timed out");
  EXPECT_EQ(parser.phase(), HttpResponseParser::Phase::BodyFailed);
  HttpResponseParser early;
  early.feed("HTTP/1.1 2", 10);
  // An abort during the status line fails the head.
  early.abort("reset");
  EXPECT_EQ(early.phase(), HttpResponseParser::Phase::HeadFailed);
}

// A peer that is never silent long enough for a wait to time out: after its
// first bytes it sends the same piece again on every read, for ever.
class EndlessStream : public plat::NetStream {
 public:
  EndlessStream(std::string first, std::string piece) : pending_(std::move(first)), piece_(std::move(piece)) {}
  plat::NetStatus writeAll(const char*, size_t) override { return plat::NetStatus::Ok; }
  // Refills from piece whenever the pending bytes run out, copies at most size bytes and never
  // reports an end or error, so only the deadline can stop the reader.
  plat::NetStatus readSome(char* data, size_t size, size_t& received) override {
    if (pending_.empty()) pending_ = piece_;
    received = pending_.copy(data, size);
    pending_.erase(0, received);
    return plat::NetStatus::Ok;
  }

 private:
  std::string pending_;
  std::string piece_;
};

TEST(HttpExchange, TheDeadlineEndsAnAnswerThatNeverEnds) {
  const struct {
    const char* name;
    const char* first;
    const char* piece;
  } cases[] = {
      {"interim answers without end", "", "HTTP/1.1 100 Continue\r\n\r\n"},
      {"trailers without end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n", "T: 1\r\n"},
  };
  for (const auto& c : cases) {
    plat::NetConnectOptions options;
    options.host = "localhost";
    options.port = "8080";
    // A deadline 200 ms ahead on the monotonic clock; doRequest must stop the exchange when it
    // passes.
    options.deadlineMs = plat::monotonicMs() + 200;
    uint64_t deadlineSeen = 0;
    // Replaces the real connection: it records the deadline it is handed and gives back an
    // EndlessStream.
    const NetConnector connect = [&](const plat::NetConnectOptions& o, std::unique_ptr<plat::NetStream>& stream,
                                     std::string&) {
      deadlineSeen = o.deadlineMs;
      stream = std::make_unique<EndlessStream>(c.first, c.piece);
      return plat::NetStatus::Ok;
    };
    const ExchangeOutcome outcome = doRequest(connect, options, "GET / HTTP/1.1\r\n\r\n");
    // doRequest hands the options to the connector with the deadline unchanged.
    EXPECT_EQ(deadlineSeen, options.deadlineMs) << c.name;
    EXPECT_TRUE(outcome.transportFailed) << c.name;
    // The failure text is compared word for word.
    EXPECT_EQ(outcome.failure, "the exchange with localhost:8080 did not end within 300 seconds") << c.name;
  }
}

}  // namespace
}  // namespace rest
