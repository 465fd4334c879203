#pragma once
// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF),
// read and written the same way on both builds, so that both replace the same
// bytes and every layer checks text by one rule.
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// The length of the strict UTF-8 sequence that starts at text[at], or 0 when
// none starts there (a stray continuation byte, a bad lead byte, a sequence
// cut short or any of the forms above).
size_t utf8SequenceLength(const std::string& text, size_t at);

// Reads the code point at pos and moves pos past it; false, with pos left
// where it was, at a byte that starts no strict sequence.
bool nextUtf8CodePoint(const std::string& text, size_t& pos, uint32_t& code);

bool isStrictUtf8(const std::string& text);

// Appends text to out with every byte that starts no strict sequence
// replaced by replacement, one replacement per such byte; false when any
// was replaced.
bool appendCheckedUtf8(const std::string& text, const char* replacement, std::string& out);

// Appends the code point (at most U+10FFFF) in UTF-8 form.
void appendUtf8(uint32_t code, std::string& out);

}  // namespace plat
