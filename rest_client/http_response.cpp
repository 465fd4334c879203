#include "rest_client/http_response.h"

#include <algorithm>
#include <cctype>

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

bool parseDecimal(const std::string& text, unsigned long long& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long long>(c - '0');
  }
  return true;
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

void HttpResponseParser::abort(const std::string& reason) {
  if (!finished()) fail(reason);
}

void HttpResponseParser::fail(const std::string& reason) {
  phase_ = phase_ == Phase::Head ? Phase::HeadFailed : Phase::BodyFailed;
  failure_ = reason;
  buffer_.clear();
}

void HttpResponseParser::refuseOversized() {
  phase_ = Phase::Oversized;
  failure_ = "the answer's body is larger than " + std::to_string(kMaxBodyBytes >> 20) + " MiB";
  buffer_.clear();
  body_.clear();
  body_.shrink_to_fit();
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
  sawLength_ = false;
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
  const std::string name = lowerAscii(trim(line.substr(0, colon)));
  const std::string value = trim(line.substr(colon + 1));
  if (name == "transfer-encoding") {
    const size_t lastComma = value.rfind(',');
    const std::string lastCoding = lowerAscii(trim(lastComma == std::string::npos ? value : value.substr(lastComma + 1)));
    chunked_ = lastCoding == "chunked";
  } else if (name == "content-length") {
    unsigned long long length = 0;
    const bool valid = parseDecimal(value, length);
    // Two lengths that disagree leave the body's end in doubt (one of them
    // may belong to a smuggled answer): the answer is refused. The same
    // value repeated is harmless.
    if (sawLength_ && (valid != hasLength_ || (valid && length != remaining_))) {
      fail("the answer has two different Content-Length values");
      return;
    }
    if (!sawLength_) {
      sawLength_ = true;
      hasLength_ = valid;
      remaining_ = length;
    }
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
