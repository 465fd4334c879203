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

// One PowerShell's standard output or error stream as read back from its
// work file (CR LF already read as LF): from the console code page into
// UTF-8. Under code page 65001 .NET begins each redirected stream with a
// byte order mark (U+FEFF); one at the start is dropped. Each attempt of a
// command is a new PowerShell with its own: the caller converts attempt by
// attempt.
std::string psStreamText(const std::string& bytes);

// The error stream after psStreamText, where PowerShell serialized it as
// CLIXML, decoded to what a console would have shown (given the error
// streams of all attempts of a command together):
// - The text is split at every "#< CLIXML" line. Several attempts of one
//   command append to one file, so a marker may also follow, on the same
//   line, what a killed attempt left unfinished; a PowerShell started by
//   PowerShell writes a marker of its own right after the first. Text
//   before the first marker is kept as it is: an error stream that is not
//   CLIXML at all comes back unchanged.
// - After a marker, <Objs> documents follow one another, on lines of their
//   own or side by side on one line; each is read to its root's end tag,
//   or, cut short, to where the cut shows: a "<" inside a tag (XML allows
//   none there) or the next "<Objs" start tag (CLIXML never nests one).
//   Text between them that is not a document (what another program of the
//   tree wrote to the stream) is kept as it stands; the line ends between
//   documents are dropped.
// - Each string record (<S>) directly under <Objs> gives its text with the
//   _xHHHH_ escapes decoded (a surrogate pair of two escapes gives one
//   character, a lone surrogate U+FFFD; an "_x" not followed by four hex
//   digits and "_" stays as it is). An error line carries its own line end;
//   a warning, verbose or debug record is shown as a console shows it:
//   "WARNING: ", "VERBOSE: " or "DEBUG: ", the text and a line end. Every
//   other record (progress, information) is dropped whole.
// - A document cut short (PowerShell killed mid-write) or otherwise not well
//   formed gives the string records read whole before the fault.
// - CR LF in the result reads as LF, as the rest of the program reads text.
// Time and memory grow linearly with the text.
std::string decodeCliXmlStream(const std::string& utf8Text);

}  // namespace com
