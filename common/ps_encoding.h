#pragma once
// How values and scripts are written for Windows PowerShell, so that no value
// can change the script it goes into and no character of a script is read by
// anything but PowerShell.
#include <string>

namespace com {

// A single-quoted PowerShell string literal holding value as it is. Inside
// such a literal PowerShell takes any of its five single quotes (' and
// U+2018 to U+201B) as the end, and two of them in a row as one quote, so
// each of them is doubled and nothing else ($, `, ", %) means anything.
//   adm        -> 'adm'
//   (empty)    -> ''
//   it's       -> 'it''s'
//   a’b        -> 'a’’b'
//   $x `n      -> '$x `n'
std::string quotePsLiteral(const std::string& value);

// The argument of -EncodedCommand: the script as UTF-16LE, in base64 with
// padding ("dir" -> "ZABpAHIA"). False when the script is not strict UTF-8.
bool encodePsCommand(const std::string& script, std::string& encoded);

}  // namespace com
