#pragma once
// Putting out the run's one JSON value: on standard output for the kinds
// whose answer the caller reads at once, or as a result file below curr\<guid>
// or temp\<guid> for the kinds that fetch collected data. Result files are
// written whole (a reader never sees a part), and info-model-name leaves a
// copy named "info-mem" with the same content and modification time, written
// from the same text (the file is never read back).
#include <functional>
#include <ostream>
#include <string>

namespace rest {

constexpr const char* kStdoutLineEnd = "\r\n";

// LogDirectory: makes directoryName\guid (and every missing level above it)
// unless something of that name exists. A failure prints the "errno=" line on
// out and the run goes on. Returns the directory, in the Windows form.
std::string makeLogDirectory(const std::string& directoryName, const std::string& guid, std::ostream& out);
// The errno number and text that a failed directory creation is reported with.
void describeCreateError(int systemError, int& errnoValue, std::string& text);

std::string resultFilePath(const std::string& logDir, const std::string& namePart, const std::string& startTime,
                           const std::string& count);

// _print_json: the value's JSON text (writeJsonText) and one line end.
void printJson(const std::string& text, std::ostream& out);
// Writes a file whole (plat::writeFileWhole, or a test's stand-in): 0 or the
// system's error code.
using FileWriter = std::function<int(const std::string& path, const std::string& content)>;

// _print_json_toFile with the value's JSON text: 0, or 1 after a description on err.
int printJsonToFile(const std::string& text, const std::string& path, const FileWriter& write, std::ostream& err);
// Gives the info-mem copy the modification time of the result file it copies:
// 0, or 1 after a description on err.
int copyModificationTime(const std::string& from, const std::string& to, std::ostream& err);

}  // namespace rest
