/*
 * Parses QARO_MNG_AUTH's arguments in two passes. walkOptions fills an AuthArguments and refuses
 * unknown letters, a value option lacking its argument, and any option given twice.
 * isAcceptedCombination then decides which options may go together. normalizeIpadrs, used for /I,
 * reduces dotted text to the stored address form with readDecimalPiece checking each piece.
 */
#include "mng_auth/auth_arguments.h"

#include "mng_auth/exit_codes.h"

#include <cctype>
#include <climits>

namespace mng_auth {

namespace {

// Reads like strtol in base 10 but accepts only 0..255. Blanks and one sign are skipped, digits
// are read up to the first non-digit, and the rest is ignored: " 7x" gives 7, "-0" gives 0, and
// "-1" and "x" fail.
bool readDecimalPiece(const std::string& piece, int& value) {
  size_t i = 0;
  while (i < piece.size() && std::isspace(static_cast<unsigned char>(piece[i]))) ++i;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
  const size_t firstDigit = i;
  long long number = 0;
  for (; i < piece.size() && std::isdigit(static_cast<unsigned char>(piece[i])); ++i) {
    // Anything beyond an int is refused anyway; stop growing there.
    if (number <= INT_MAX) number = number * 10 + (piece[i] - '0');
  }
  // No digit after the blanks and sign, as in "+" or " ", is refused.
  if (i == firstDigit) return false;
  if (negative) number = -number;
  if (number < 0 || number > 255) return false;
  value = static_cast<int>(number);
  return true;
}

// The credential file is UTF-8 JSON; a user name that is not UTF-8 could
// neither be written there nor read back by the collector.
bool isValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    unsigned min = 0;
    if (lead < 0x80) { ++i; continue; }
    // Lead bytes C0, C1 and F5..FF could only start overlong forms or code points past U+10FFFF,
    // and continuation bytes 80..BF cannot lead; all of these fall to the else.
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; min = 0x80; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; min = 0x800; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; min = 0x10000; }
    else return false;
    if (i + length > text.size()) return false;
    // 0x7F >> length keeps the lead's payload bits: 5 for two bytes, 4 for three, 3 for four. For
    // E2 82 AC this gives 0x2, then 0x82, then 0x20AC, which is at least 0x800 and so accepted.
    unsigned codePoint = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Below min is an overlong form, such as E0 80 80 for U+0000. D800..DFFF are surrogate halves,
    // which UTF-8 may not carry.
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string upperCased(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Walks the options; false on anything that is not one of them or breaks
// their rules of repetition.
bool walkOptions(const std::vector<std::string>& args, AuthArguments& parsed) {
  for (size_t i = 1; i < args.size(); ++i) {
    // Only the option word is upper-cased; the values of /I, /U and /P are taken from args as
    // given.
    const std::string option = upperCased(args[i]);
    if (option.size() != 2 || option[0] != '/') return false;
    const char letter = option[1];
    // A value option that is the last argument is refused. Its value may be any next word, even
    // one starting with '/': "/u /p" makes "/p" the user.
    const bool hasValue = i + 1 < args.size();
    switch (letter) {
      case 'I': {
        // An address given twice is refused even when identical, and an /I value that does not
        // normalise is refused as well.
        if (!hasValue || !parsed.ipAddress.empty()) return false;
        const std::string address = normalizeIpadrs(args[++i]);
        if (address.empty()) return false;
        parsed.ipAddress = address;
        break;
      }
      case 'U':
        if (!hasValue || !parsed.user.empty()) return false;
        parsed.user = args[++i];
        break;
      case 'P':
        if (!hasValue || !parsed.password.empty()) return false;
        parsed.password = args[++i];
        break;
      case 'Y':
      case 'D':
      case 'V':
      case '?': {
        // Picks the field by letter, so the four flags share one repetition check.
        bool& flag = letter == 'Y' ? parsed.noConfirm
                     : letter == 'D' ? parsed.deleteEntry
                     : letter == 'V' ? parsed.listEntries
                                     : parsed.help;
        if (flag) return false;
        flag = true;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// Three shapes are accepted: /I with /D and none of /U, /P, /V, /?; /I with both /U and /P, the
// user checked as UTF-8; or none of /I, /U, /P, /D with exactly one of /V and /?. /Y may join any
// of them. No options at all fail the last test (false != false), and so does /Y alone.
bool isAcceptedCombination(const AuthArguments& a) {
  if (!a.ipAddress.empty() && a.deleteEntry) {
    return a.user.empty() && a.password.empty() && !a.listEntries && !a.help;
  }
  if (!a.ipAddress.empty()) {
    return !a.user.empty() && !a.password.empty() && !a.listEntries && !a.help && isValidUtf8(a.user);
  }
  if (!a.user.empty() || !a.password.empty() || a.deleteEntry) return false;
  return a.listEntries != a.help;
}

}  // namespace

std::string normalizeIpadrs(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // The "<=" gives text ending in a dot, or an empty text, one last pass. Empty pieces are
  // skipped, so "1..2.3.4" still yields four pieces.
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    if (dot > start) pieces.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  // Fewer or more than four non-empty pieces, as in "1.2.3" or "1.2.3.4.5", give "".
  if (pieces.size() != 4) return std::string();
  std::string normalised;
  for (const std::string& piece : pieces) {
    int value = 0;
    if (!readDecimalPiece(piece, value)) return std::string();
    if (!normalised.empty()) normalised += '.';
    // to_string drops leading zeros and any sign: "-0" and "000" both give "0".
    normalised += std::to_string(value);
  }
  return normalised;
}

int parseAuthArguments(const std::vector<std::string>& args, AuthArguments& parsed, std::ostream& out) {
  // Reset first. On a refusal, parsed may still hold the options read before the failing one.
  parsed = AuthArguments{};
  if (walkOptions(args, parsed) && isAcceptedCombination(parsed)) {
    // /? passes only without /I, /U, /P, /D and /V; the caller stops on seeing help.
    if (parsed.help) out << kUsageLine << '\n';
    return kExitOk;
  }
  out << kUsageLine << '\n';
  return kExitUsage;
}

}  // namespace mng_auth
