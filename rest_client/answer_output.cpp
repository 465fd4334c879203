#include "rest_client/answer_output.h"

#include "plat/errors.h"
#include "plat/fs.h"

namespace rest {

namespace {

// The C library's numbers and texts, so that the line reads the same on
// every build whatever the system's own error code was.
struct CreateErrorText {
  int systemError;
  int errnoValue;
  const char* text;
};

constexpr CreateErrorText kCreateErrors[] = {
    {plat::kErrorFileNotFound, 2, "No such file or directory"},
    {plat::kErrorPathNotFound, 2, "No such file or directory"},
    {plat::kErrorAccessDenied, 13, "Permission denied"},
    {plat::kErrorSharingViolation, 13, "Permission denied"},
    {plat::kErrorFileExists, 17, "File exists"},
    {plat::kErrorAlreadyExists, 17, "File exists"},
    {plat::kErrorDiskFull, 28, "No space left on device"},
};

}  // namespace

void describeCreateError(int systemError, int& errnoValue, std::string& text) {
  for (const CreateErrorText& row : kCreateErrors) {
    if (row.systemError == systemError) {
      errnoValue = row.errnoValue;
      text = row.text;
      return;
    }
  }
  errnoValue = 22;
  text = "Invalid argument";
}

std::string makeLogDirectory(const std::string& directoryName, const std::string& guid, std::ostream& out) {
  const std::string logDir = directoryName + "\\" + guid;
  if (plat::pathExists(logDir)) return logDir;
  const std::string levels[] = {directoryName, logDir};
  for (const std::string& level : levels) {
    if (plat::pathExists(level)) continue;
    const int status = plat::makeDirectory(level);
    // Another run may have made it in between: that is as good.
    if (status == 0 || status == plat::kErrorAlreadyExists) continue;
    int errnoValue = 0;
    std::string text;
    describeCreateError(status, errnoValue, text);
    out << "errno=" << errnoValue << " strerror=" << text << " filename=" << level << kStdoutLineEnd;
    out.flush();
    break;
  }
  return logDir;
}

std::string resultFilePath(const std::string& logDir, const std::string& namePart, const std::string& startTime,
                           const std::string& count) {
  return logDir + "\\" + namePart + "_" + startTime + "_" + count + "_esxi.log";
}

void printJson(const std::string& text, std::ostream& out) {
  out << text << kStdoutLineEnd;
  out.flush();
}

int printJsonToFile(const std::string& text, const std::string& path, const FileWriter& write, std::ostream& err) {
  const int status = write(path, text);
  if (status == 0) return 0;
  err << "mgr_rest_collect: cannot write the result file " << path << " (system error " << status << ")\n";
  err.flush();
  return 1;
}

// The platform keeps modification times in whole seconds: the original is set
// to its own whole second too, so the two files carry exactly the same time.
int copyModificationTime(const std::string& from, const std::string& to, std::ostream& err) {
  plat::DirEntry info;
  int status = plat::statPath(from, info);
  if (status == 0) status = plat::setModificationTime(from, info.mtime);
  if (status == 0) status = plat::setModificationTime(to, info.mtime);
  if (status == 0) return 0;
  err << "mgr_rest_collect: cannot give " << to << " the time of " << from << " (system error " << status << ")\n";
  err.flush();
  return 1;
}

}  // namespace rest
