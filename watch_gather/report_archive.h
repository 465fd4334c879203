#pragma once
// The program's own steps on a server's report folder (report\<address with
// '_' for '.'>): earlier archives move into rawdata\<guid>, then the folder
// is emptied for the batch files to fill again.
//
// These were "move" and "del" command lines; they are done here with the
// file system, with the same reach: the move takes the archives of the
// report folder itself ("QARO-WATCH-*-LOG_*.zip", matched without regard to
// case) and replaces an archive of the same name in rawdata\<guid> instead of
// asking on a console; the clean-up removes every file of the folder and of
// its subfolders, read-only ones too, and leaves the folders. Log lines show
// the commands' texts.
#include <string>

namespace gather {

constexpr const char* kReportArchivePattern = "QARO-WATCH-*-LOG_*.zip";

// "move report\<addr>\QARO-WATCH-*-LOG_*.zip rawdata\<guid>\ >nul 2>&1"
std::string moveCommandText(const std::string& underscored, const std::string& guid);
// "del /F /S /Q report\<addr>\*.* >nul 2>&1"
std::string deleteCommandText(const std::string& underscored);

// The name of the first "*.guid" entry of report\<addr> without its
// extension; "" when there is none, when it is a folder, or when the folder
// cannot be read (ERROR line with the system's code).
std::string findGuidFileinReportDir(const std::string& underscored);

// 0 when there is no report folder or every archive moved into
// rawdata\<guid> (the guid file's guid, else the given one); 1 when no
// archive matched, a move failed, or a word was refused (ERROR line).
int moveReportToRawdata(const std::string& ipAddr, const std::string& guid);

// Empties the report folder. 0 when there is none or it was emptied; 1 when
// a word was refused or archives are still there (the move step did not take
// them: nothing is deleted, so nothing is lost); else the failing directory
// read's code. Each failure has an ERROR line.
int deleteReportFiles(const std::string& ipAddr);

}  // namespace gather
