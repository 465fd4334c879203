#include "rest_client/http_response.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace rest {

namespace {

// Bounds on the head, as common HTTP clients keep them: a line may not grow
// without end and a head may not hold more than so many headers.
constexpr size_t kMaxLineLength = 65536;
constexpr size_t kMaxHeaders = 100;

std::string trim(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return text.substr(first, last - first);
}

std::string lowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Digits alone (leading zeros allowed) whose number fits in 64 bits.
bool parseDecimal(const std::string& text, unsigned long long& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<unsigned long long>(c - '0');
    if (value > (std::numeric_limits<unsigned long long>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// A Content-Length value: digits alone (leading zeros allowed) that fit in 64
// bits, or the same number repeated as a comma-separated list, which some
// intermediaries make of two equal headers. A sign, a blank inside, letters,
// an empty value or an overflow make it no length at all.
bool parseContentLength(const std::string& value, unsigned long long& length) {
  bool first = true;
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    const std::string element = trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    unsigned long long number = 0;
    if (!parseDecimal(element, number)) return false;
    if (!first && number != length) return false;
    length = number;
    first = false;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool parseHex(const std::string& text, unsigned long long& value) {
  if (text.empty() || text.size() > 15) return false;
  value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    value = value * 16 + static_cast<unsigned long long>(digit);
  }
  return true;
}

}  // namespace

void HttpResponseParser::feed(const char* data, size_t size) {
  if (finished()) return;
  buffer_.append(data, size);
  run();
}

void HttpResponseParser::finish() {
  if (finished()) return;
  run();
  if (finished()) return;
  switch (step_) {
    case Step::StatusLine:
      fail(status_ == 0 && buffer_.empty() ? "the server closed the connection without an answer"
                                           : "the server closed the connection inside the answer's head");
      break;
    case Step::Headers: fail("the server closed the connection inside the answer's head"); break;
    case Step::ToClose: succeed(); break;  // run() has taken every byte
    case Step::Trailers: succeed(); break;
    default: fail("the server closed the connection before the end of the body"); break;
  }
}

void HttpResponseParser::finishUnconfirmed() {
  if (finished()) return;
  run();
  if (!finished() && step_ == Step::ToClose) {
    refuse(Phase::Unconfirmed,
           "the connection closed without TLS close_notify, so the body that ran to its close may be cut short");
    return;
  }
  finish();
}

void HttpResponseParser::abort(const std::string& reason) {
  if (!finished()) fail(reason);
}

void HttpResponseParser::fail(const std::string& reason) {
  phase_ = phase_ == Phase::Head ? Phase::HeadFailed : Phase::BodyFailed;
  failure_ = reason;
  buffer_.clear();
}

void HttpResponseParser::refuse(Phase phase, const std::string& reason) {
  phase_ = phase;
  failure_ = reason;
  buffer_.clear();
  body_.clear();
  body_.shrink_to_fit();
}

void HttpResponseParser::refuseOversized() {
  refuse(Phase::Oversized, "the answer's body is larger than " + std::to_string(kMaxBodyBytes >> 20) + " MiB");
}

void HttpResponseParser::appendBody(const char* data, size_t size) {
  if (size > kMaxBodyBytes - body_.size()) {
    refuseOversized();
    return;
  }
  body_.append(data, size);
}

void HttpResponseParser::succeed() {
  phase_ = Phase::Done;
  buffer_.clear();
}

bool HttpResponseParser::takeLine(std::string& line) {
  const size_t end = buffer_.find('\n');
  if (end == std::string::npos) {
    if (buffer_.size() > kMaxLineLength) fail("a line of the answer is too long");
    return false;
  }
  if (end > kMaxLineLength) {
    fail("a line of the answer is too long");
    return false;
  }
  line = buffer_.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  buffer_.erase(0, end + 1);
  return true;
}

// "HTTP/1.1 200 OK": a version starting with HTTP/, three digits, a reason.
void HttpResponseParser::parseStatusLine(const std::string& line) {
  const size_t firstBlank = line.find(' ');
  if (line.compare(0, 5, "HTTP/") != 0 || firstBlank == std::string::npos) {
    fail("the answer's status line is not HTTP");
    return;
  }
  const std::string code = line.substr(firstBlank + 1, 3);
  const bool endsThere = line.size() == firstBlank + 4 || (line.size() > firstBlank + 4 && line[firstBlank + 4] == ' ');
  unsigned long long value = 0;
  if (code.size() != 3 || !endsThere || !parseDecimal(code, value) || value < 100) {
    fail("the answer's status line has no valid status code");
    return;
  }
  status_ = static_cast<int>(value);
  chunked_ = false;
  hasLength_ = false;
  headerCount_ = 0;
  step_ = Step::Headers;
}

void HttpResponseParser::parseHeader(const std::string& line) {
  if (++headerCount_ > kMaxHeaders) {
    fail("the answer has too many headers");
    return;
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return;
  const std::string rawName = line.substr(0, colon);
  const std::string name = lowerAscii(trim(rawName));
  const std::string value = trim(line.substr(colon + 1));
  const bool framesBody = name == "transfer-encoding" || name == "content-length";
  // "Content-Length : 5" is no header to HTTP/1.1, yet some parsers take it
  // for one: where the body ends would depend on who reads the answer.
  if (framesBody && rawName.size() != name.size()) {
    fail("the answer's " + trim(rawName) + " header has a blank around its name");
    return;
  }
  if (name == "transfer-encoding") {
    const size_t lastComma = value.rfind(',');
    const std::string lastCoding = lowerAscii(trim(lastComma == std::string::npos ? value : value.substr(lastComma + 1)));
    chunked_ = lastCoding == "chunked";
  } else if (name == "content-length") {
    // A length that is not a number, or two lengths that disagree, leave the
    // body's end in doubt (one of them may belong to a smuggled answer): the
    // answer is refused. The same value repeated is harmless.
    unsigned long long length = 0;
    if (!parseContentLength(value, length)) {
      fail("the answer's Content-Length is not a decimal number");
      return;
    }
    if (hasLength_ && length != remaining_) {
      fail("the answer has two different Content-Length values");
      return;
    }
    hasLength_ = true;
    remaining_ = length;
  }
}

void HttpResponseParser::startBody() {
  if (status_ < 200) {  // an interim answer: the real one follows
    step_ = Step::StatusLine;
    return;
  }
  phase_ = Phase::Body;
  if (status_ == 204 || status_ == 304) {
    succeed();
  } else if (chunked_) {
    step_ = Step::ChunkSize;
  } else if (hasLength_) {
    step_ = Step::Length;
    if (remaining_ > kMaxBodyBytes) {
      refuseOversized();
    } else {
      body_.reserve(static_cast<size_t>(remaining_));
      if (remaining_ == 0) succeed();
    }
  } else {
    step_ = Step::ToClose;
  }
}

void HttpResponseParser::parseChunkSize(const std::string& line) {
  const std::string size = trim(line.substr(0, line.find(';')));
  if (!parseHex(size, remaining_)) {
    fail("the answer's chunked coding is broken");
    return;
  }
  if (remaining_ > kMaxBodyBytes - body_.size()) {
    refuseOversized();
    return;
  }
  step_ = remaining_ == 0 ? Step::Trailers : Step::ChunkData;
}

void HttpResponseParser::run() {
  std::string line;
  while (!finished()) {
    switch (step_) {
      case Step::StatusLine:
        if (!takeLine(line)) return;
        // A blank line before the status line is tolerated, as browsers do.
        if (!line.empty()) parseStatusLine(line);
        break;
      case Step::Headers:
        if (!takeLine(line)) return;
        if (line.empty()) startBody();
        else parseHeader(line);
        break;
      case Step::Length:
      case Step::ChunkData: {
        if (buffer_.empty()) return;
        const size_t take = static_cast<size_t>(std::min<unsigned long long>(remaining_, buffer_.size()));
        body_.append(buffer_, 0, take);
        buffer_.erase(0, take);
        remaining_ -= take;
        if (remaining_ == 0) {
          if (step_ == Step::Length) succeed();
          else step_ = Step::ChunkEnd;
        }
        break;
      }
      case Step::ChunkEnd:
        if (buffer_.size() < 2) return;
        if (buffer_.compare(0, 2, "\r\n") != 0) {
          fail("the answer's chunked coding is broken");
          return;
        }
        buffer_.erase(0, 2);
        step_ = Step::ChunkSize;
        break;
      case Step::ChunkSize:
        if (!takeLine(line)) return;
        parseChunkSize(line);
        break;
      case Step::Trailers:
        if (!takeLine(line)) return;
        if (line.empty()) succeed();
        break;
      case Step::ToClose:
        appendBody(buffer_.data(), buffer_.size());
        buffer_.clear();
        return;
    }
  }
}

}  // namespace rest
