// POSIX: iconv stands in for the Windows code-page tables, code page n by
// glibc's name "CP<n>"; the console's code page comes from the environment,
// since there is no OEM code page to ask.
#include "plat/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <string>

#include "plat/environment.h"
#include "plat/utf8.h"

namespace plat {

namespace {

// What a Japanese system answers, the system this product is made for.
constexpr unsigned kDefaultConsoleCodePage = 932;
constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr char kMissingCharacter[] = "?";

class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (isOpen()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool isOpen() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

std::string iconvName(unsigned codePage) {
  return codePage == kCodePageUtf8 ? "UTF-8" : "CP" + std::to_string(codePage);
}

// The number of bytes to pass over where the converter refused the input at
// `at`: a whole character when one starts there (UTF-8 input that the target
// lacks), else one byte.
using SkipLength = size_t (*)(const std::string& input, size_t at);

size_t skipOneByte(const std::string&, size_t) { return 1; }

size_t skipUtf8Character(const std::string& input, size_t at) {
  const size_t length = utf8SequenceLength(input, at);
  return length == 0 ? 1 : length;
}

// Converts all of input, appending to output; where the converter refuses a
// sequence, replacement is written instead and the conversion goes on after
// it. False when anything was replaced.
bool convertAll(iconv_t cd, const std::string& input, const char* replacement, SkipLength skip,
                std::string& output) {
  bool clean = true;
  char buffer[4096];
  size_t at = 0;
  while (at < input.size()) {
    char* source = const_cast<char*>(input.data()) + at;
    size_t sourceLeft = input.size() - at;
    char* target = buffer;
    size_t targetLeft = sizeof buffer;
    const size_t result = iconv(cd, &source, &sourceLeft, &target, &targetLeft);
    const int err = errno;
    output.append(buffer, static_cast<size_t>(target - buffer));
    at = input.size() - sourceLeft;
    if (result != static_cast<size_t>(-1) || err == E2BIG) continue;
    // EILSEQ (a bad or unconvertible sequence) or EINVAL (one cut short by
    // the end of the input): either way that sequence is lost.
    output += replacement;
    clean = false;
    at += skip(input, at);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // A stateful target (an ISO-2022 code page) returns to its initial shift state.
  char* target = buffer;
  size_t targetLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &target, &targetLeft);
  output.append(buffer, static_cast<size_t>(target - buffer));
  return clean;
}

bool parseCodePage(const std::string& text, unsigned& codePage) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  codePage = value;
  return true;
}

}  // namespace

unsigned consoleOutputCodePage() {
  std::string text;
  unsigned codePage = kDefaultConsoleCodePage;
  if (getEnvironment("QARO_CONSOLE_CODE_PAGE", text)) parseCodePage(text, codePage);
  return codePage;
}

bool codePageToUtf8(unsigned codePage, const std::string& bytes, std::string& utf8) {
  utf8.clear();
  if (codePage == kCodePageUtf8) return appendCheckedUtf8(bytes, kReplacementCharacter, utf8);
  const Converter converter("UTF-8", iconvName(codePage));
  if (!converter.isOpen()) {
    utf8 = bytes;
    return false;
  }
  return convertAll(converter.get(), bytes, kReplacementCharacter, skipOneByte, utf8);
}

bool utf8ToCodePage(unsigned codePage, const std::string& utf8, std::string& bytes) {
  bytes.clear();
  if (codePage == kCodePageUtf8) return appendCheckedUtf8(utf8, kMissingCharacter, bytes);
  const Converter converter(iconvName(codePage), "UTF-8");
  if (!converter.isOpen()) {
    bytes = utf8;
    return false;
  }
  return convertAll(converter.get(), utf8, kMissingCharacter, skipUtf8Character, bytes);
}

}  // namespace plat
