#pragma once
// Letter case of command-line words, as the C runtime's toupper does it in the
// "C" locale: only the ASCII letters a to z change, every other byte stays.
#include <string>

namespace com {

std::string upperAscii(const std::string& text);

}  // namespace com
