#pragma once
// Reading text files line by line as the Windows C runtime's text mode reads
// them on both builds: a CR before the line end is not part of the line.
#include <string>
#include <vector>

namespace com {

// Splits text into lines at LF, dropping one CR before each LF. A last line
// without LF counts; an empty text has no lines.
std::vector<std::string> splitTextLines(const std::string& text);
// Reads the file and splits it. A Ctrl+Z (0x1A) ends the text there, as it
// ends a file read in text mode (editors and "copy /A" of the DOS era leave
// one at the end). Returns 0 or the system's error code.
int readTextLines(const std::string& path, std::vector<std::string>& lines);

}  // namespace com
