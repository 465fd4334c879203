#pragma once
// Usage texts of the programs' HELP. The Japanese lines are kept in the
// source as code page 932 bytes, because the product's console shows bytes as
// they are and UTF-8 would print mojibake there; every line ends in CR LF, so
// both builds write the same bytes.
#include <initializer_list>
#include <ostream>
#include <string>

namespace com {

// The lines joined, each followed by CR LF.
std::string usageBytes(std::initializer_list<const char*> lines);
// Writes text to out and flushes. out must take bytes unchanged (for the
// console: plat::setStdoutBinary first).
void printUsageBytes(std::ostream& out, const std::string& text);

}  // namespace com
