#pragma once
// What Windows PowerShell printed, as the checks and logs read it. Started
// with its output redirected, PowerShell writes both streams in the console's
// code page (the OEM code page: 932 on a Japanese system), and it writes its
// error stream serialized as CLIXML: a "#< CLIXML" line, then <Objs>
// documents holding progress and information records (dropped here) and each
// error, warning, verbose or debug line as a string record
//   <S S="Error">Get-Item : Cannot find path ..._x000D__x000A_</S>
// with the characters XML cannot hold written as _xHHHH_ (one UTF-16 code
// unit each; "_x" itself as _x005F_x).
#include <string>

namespace com {

// PowerShell's standard output as read back from its work file (CR LF
// already read as LF): from the console code page into UTF-8.
std::string psOutputText(const std::string& bytes);

// Its error stream, the same way, and then: where PowerShell serialized it
// as CLIXML, what a console would have shown: the text of every string
// record, in order, with CR LF as LF.
std::string psErrorText(const std::string& bytes);

// The CLIXML decoding alone, UTF-8 in and out (exposed for tests):
// - The text is split at every "#< CLIXML" line. Several attempts of one
//   command append to one file, so a marker may also follow, on the same
//   line, what a killed attempt left unfinished. Text before the first
//   marker is kept as it is: an error stream that is not CLIXML at all comes
//   back unchanged.
// - After a marker, a new <Objs> document starts at every line that begins
//   with "<Objs". Each string record (<S>) directly under <Objs> gives its
//   text with the _xHHHH_ escapes decoded (a surrogate pair of two escapes
//   gives one character, a lone surrogate U+FFFD; an "_x" not followed by
//   four hex digits and "_" stays as it is). Every other record is dropped
//   whole.
// - A document cut short (PowerShell killed mid-write) or otherwise not well
//   formed gives the string records read whole before the fault.
// - CR LF in the result reads as LF, as the rest of the program reads text.
std::string decodeCliXmlStream(const std::string& utf8Text);

}  // namespace com
