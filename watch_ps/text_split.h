#pragma once
// Cutting command output and file names into pieces. All three append to
// pieces and never clear it first.
#include <string>
#include <vector>

namespace watch_ps {

// The pieces between occurrences of the first character of delimiter, as a
// line reader with that character as line end reads them; empty pieces are
// left out ("a--b-" at "-": a, b). Nothing with an empty delimiter.
void splitByChar(const std::string& text, const std::string& delimiter, std::vector<std::string>& pieces);

// The pieces between occurrences of the whole delimiter, empty ones
// included, and the rest after the last ("a::b::" at "::": a, b, empty; an
// empty text gives one empty piece). Nothing with an empty delimiter.
void splitByString(const std::string& text, const std::string& delimiter, std::vector<std::string>& pieces);

// The pieces between matches of the pattern (ECMAScript, default options),
// empty ones included, then the rest after the last match when it is not
// empty ("x;;y;" at ";": x, empty, y; an empty text gives nothing). Nothing
// with an empty pattern. An invalid pattern throws std::regex_error.
void splitByRegex(const std::string& text, const std::string& pattern, std::vector<std::string>& pieces);

}  // namespace watch_ps
