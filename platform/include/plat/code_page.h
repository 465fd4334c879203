#pragma once
// Text in a Windows code page (what a console program writes when its output
// is redirected) to and from UTF-8, the encoding of every text we keep.
// Windows: MultiByteToWideChar / WideCharToMultiByte with the system's tables.
// POSIX: iconv, code page n by the name "CP<n>" (glibc knows CP932, CP437,
// CP1252, ...), 65001 as "UTF-8".
// Both builds treat a code page they do not know alike: the result is false
// and the bytes are copied as they are, so that the ASCII most output
// consists of still reads.
#include <string>

namespace plat {

constexpr unsigned kCodePageUtf8 = 65001;

// The code page in which a console program started without a console of
// its own writes redirected output (PowerShell's standard output and
// error). Windows: GetOEMCP() (932 on a Japanese system). POSIX stand-in:
// the number in the environment variable QARO_CONSOLE_CODE_PAGE when it
// holds one, else 932.
unsigned consoleOutputCodePage();

// Bytes in codePage as UTF-8 (replacing utf8). A sequence that is not valid
// in the code page becomes U+FFFD and the result is false; the rest is
// converted all the same. 65001 checks and copies.
bool codePageToUtf8(unsigned codePage, const std::string& bytes, std::string& utf8);

// UTF-8 in codePage (replacing bytes); a character the code page lacks
// becomes '?' and the result is false, and so does a sequence that is not
// UTF-8. (Used by the stand-in PowerShell.)
bool utf8ToCodePage(unsigned codePage, const std::string& utf8, std::string& bytes);

}  // namespace plat
