#pragma once
// UTF-8 helpers for the JSON text. Surrogate code points (from lone \u
// escapes) are stored in their three-byte form so that they survive a read
// and a write unchanged; text arriving from the wire must be strict UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rest {

// Appends the code point, surrogates included, in UTF-8 form.
void appendUtf8(uint32_t code, std::string& out);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);
// Reads the code point at pos and advances pos past it. Surrogates in their
// three-byte form are returned as such; a byte that starts no valid sequence
// reads as U+FFFD and advances one byte.
uint32_t nextCodePoint(std::string_view text, size_t& pos);

}  // namespace rest
