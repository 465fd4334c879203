// Windows: the system's own code-page tables. MB_ERR_INVALID_CHARS and the
// used-default flag only tell that something was lost, not where, so a text
// that fails whole is converted again a character at a time, replacing just
// the sequences that fail (the system's lenient conversion would put its own
// default character there, U+30FB for a bad double-byte pair in 932).
#include "plat/code_page.h"

#include <windows.h>

#include "plat/utf8.h"
#include "wide_text.h"

namespace plat {

namespace {

constexpr char kMissingCharacter[] = "?";
constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr WCHAR kReplacementCharacter = 0xFFFD;
// The longest character of any code page (GB18030 and UTF-8 use four bytes).
constexpr size_t kMaxCharacterBytes = 4;

// Appends the bytes in codePage to wide; false, and nothing appended, when
// any of them is not valid there (a double-byte lead byte without its trail
// byte included).
bool appendWideStrict(unsigned codePage, const char* bytes, size_t size, std::wstring& wide) {
  const int byteCount = static_cast<int>(size);
  const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, byteCount, nullptr, 0);
  if (length <= 0) return false;
  const size_t start = wide.size();
  wide.resize(start + static_cast<size_t>(length));
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, byteCount, &wide[start], length);
  return true;
}

// Appends wide in codePage to bytes with '?' for what the code page lacks
// (no best-fit look-alikes: 'é' must not quietly become 'e'); false when a
// '?' was put in.
bool appendInCodePage(unsigned codePage, const std::wstring& wide, std::string& bytes) {
  const int unitCount = static_cast<int>(wide.size());
  BOOL usedDefault = FALSE;
  const int length = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), unitCount, nullptr, 0,
                                         kMissingCharacter, &usedDefault);
  if (length <= 0) return false;
  const size_t start = bytes.size();
  bytes.resize(start + static_cast<size_t>(length));
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), unitCount, &bytes[start], length,
                      kMissingCharacter, &usedDefault);
  return usedDefault == FALSE;
}

// One character at a time: the longest of one to four bytes that converts
// is the character; a byte that starts none becomes U+FFFD.
bool toWideByCharacter(unsigned codePage, const std::string& bytes, std::wstring& wide) {
  bool clean = true;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t length = 1;
    while (length <= kMaxCharacterBytes && at + length <= bytes.size() &&
           !appendWideStrict(codePage, bytes.data() + at, length, wide)) {
      ++length;
    }
    if (length <= kMaxCharacterBytes && at + length <= bytes.size()) {
      at += length;
    } else {
      wide += kReplacementCharacter;
      clean = false;
      ++at;
    }
  }
  return clean;
}

// One character at a time, so that a character the code page lacks gives
// one '?' whatever its UTF-16 length, and a byte that starts no UTF-8
// character gives one '?' too.
bool fromUtf8ByCharacter(unsigned codePage, const std::string& utf8, std::string& bytes) {
  bool clean = true;
  size_t at = 0;
  while (at < utf8.size()) {
    const size_t length = utf8SequenceLength(utf8, at);
    if (length == 0) {
      bytes += kMissingCharacter;
      clean = false;
      ++at;
      continue;
    }
    std::string converted;
    if (!appendInCodePage(codePage, toWide(utf8.substr(at, length)), converted)) {
      converted = kMissingCharacter;
      clean = false;
    }
    bytes += converted;
    at += length;
  }
  return clean;
}

}  // namespace

unsigned consoleOutputCodePage() { return GetOEMCP(); }

bool codePageToUtf8(unsigned codePage, const std::string& bytes, std::string& utf8) {
  utf8.clear();
  if (codePage == kCodePageUtf8) return appendCheckedUtf8(bytes, kReplacementUtf8, utf8);
  if (!IsValidCodePage(codePage)) {
    utf8 = bytes;
    return false;
  }
  std::wstring wide;
  if (bytes.empty() || appendWideStrict(codePage, bytes.data(), bytes.size(), wide)) {
    utf8 = toUtf8(wide);
    return true;
  }
  const bool clean = toWideByCharacter(codePage, bytes, wide);
  utf8 = toUtf8(wide);
  return clean;
}

bool utf8ToCodePage(unsigned codePage, const std::string& utf8, std::string& bytes) {
  bytes.clear();
  if (codePage == kCodePageUtf8) return appendCheckedUtf8(utf8, kMissingCharacter, bytes);
  if (!IsValidCodePage(codePage)) {
    bytes = utf8;
    return false;
  }
  if (utf8.empty() || (isStrictUtf8(utf8) && appendInCodePage(codePage, toWide(utf8), bytes))) return true;
  bytes.clear();
  return fromUtf8ByCharacter(codePage, utf8, bytes);
}

}  // namespace plat
