#pragma once
// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF),
// checked the same way on both builds so that both replace the same bytes.
#include <cstddef>
#include <string>

namespace plat {

// The length of the strict UTF-8 sequence that starts at text[at], or 0 when
// none starts there (a stray continuation byte, a bad lead byte, a sequence
// cut short or any of the forms above).
size_t utf8SequenceLength(const std::string& text, size_t at);

bool isStrictUtf8(const std::string& text);

// Appends text to out with every byte that starts no strict sequence
// replaced by replacement, one replacement per such byte; false when any
// was replaced.
bool appendCheckedUtf8(const std::string& text, const char* replacement, std::string& out);

}  // namespace plat
