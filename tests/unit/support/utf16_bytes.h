#pragma once
// A UTF-8 text as the bytes of the same text in UTF-16, as an editor saves a
// document in "Unicode": each character one code unit or a surrogate pair.
#include <string>

namespace qaro_test {

enum class ByteOrder { kLittleEndian, kBigEndian };

// With withMark, the bytes begin with the byte order mark U+FEFF.
std::string utf16Bytes(const std::string& utf8, ByteOrder order, bool withMark);

}  // namespace qaro_test
