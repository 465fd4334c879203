/*
 * Manages the two files that catch a PowerShell child's standard output and error. create names
 * both files from the process id, the thread id and a call counter, then opens them. start records
 * each file's size before every attempt, so readText can convert each attempt's bytes on their
 * own. readText returns the output, followed on request by the decoded CLIXML errors. remove
 * closes and deletes both files and also runs on destruction.
 */
#include "common/ps_work_files.h"

#include <atomic>
#include <utility>

#include "common/ps_streams.h"
#include "plat/environment.h"
#include "plat/fs.h"

namespace com {

namespace {

std::string callSuffix() {
  // The atomic counter keeps suffixes distinct across calls on one thread; for example, process
  // 412, thread 7 and the third call give "412_7_3.dat".
  static std::atomic<unsigned long> calls{0};
  return std::to_string(plat::currentProcessId()) + "_" + std::to_string(plat::currentThreadId()) + "_" +
         std::to_string(++calls) + ".dat";
}

}  // namespace

PsWorkFiles::~PsWorkFiles() {
  std::string ignored;
  remove(ignored);
}

int PsWorkFiles::create(const std::string& dir, std::string& failedPath) {
  std::string ignored;
  // Removing first lets create be called again on the same object, dropping the previous pair of
  // files and the starts recorded for it.
  remove(ignored);
  outputStarts_.clear();
  errorStarts_.clear();
  const std::string suffix = callSuffix();
  outputPath_ = dir + "\\stdouttmp_" + suffix;
  errorPath_ = dir + "\\stderrtmp_" + suffix;
  int error = output_.create(outputPath_);
  if (error == 0) {
    error = errors_.create(errorPath_);
    if (error != 0) failedPath = errorPath_;
  } else {
    failedPath = outputPath_;
  }
  // When the error file fails to open, the output file that was already created is closed and
  // deleted as well.
  if (error != 0) remove(ignored);
  return error;
}

bool PsWorkFiles::valid() const { return output_.valid() && errors_.valid(); }

int PsWorkFiles::start(plat::ChildTree& child, const ChildCommand& command) {
  uint64_t outputStart = 0;
  uint64_t errorStart = 0;
  // Attempts append to the same files, so the sizes taken before the start mark where this
  // attempt's bytes begin.
  int error = output_.size(outputStart);
  if (error == 0) error = errors_.size(errorStart);
  if (error == 0) error = child.start(command.command, command.environment, output_, errors_);
  if (error != 0) return error;
  // Starts are recorded only for a child that actually started, so a failed start adds no section.
  outputStarts_.push_back(outputStart);
  errorStarts_.push_back(errorStart);
  return 0;
}

namespace {

// The file's text start by start, each converted on its own.
int readByStart(const plat::ChildOutputFile& file, const std::vector<uint64_t>& starts, std::string& text) {
  for (size_t i = 0; i < starts.size(); ++i) {
    std::string part;
    // The last attempt reads to the end of the file.
    const uint64_t end = i + 1 < starts.size() ? starts[i + 1] : UINT64_MAX;
    if (const int error = file.readText(part, starts[i], end)) return error;
    text += psStreamText(part);
  }
  return 0;
}

}  // namespace

int PsWorkFiles::readText(std::string& text, bool withErrors) const {
  std::string output;
  int error = readByStart(output_, outputStarts_, output);
  std::string errors;
  if (error == 0 && withErrors) error = readByStart(errors_, errorStarts_, errors);
  if (error != 0) return error;
  text = std::move(output);
  // The errors of all attempts are joined before decoding, since decodeCliXmlStream takes a
  // command's attempts together.
  if (withErrors) text += decodeCliXmlStream(errors);
  return 0;
}

int PsWorkFiles::remove(std::string& failedPath) {
  output_.close();
  errors_.close();
  int first = 0;
  for (std::string* path : {&outputPath_, &errorPath_}) {
    if (path->empty()) continue;
    const int error = plat::removeFile(*path);
    // Only the first failure is reported, but every path is tried and then cleared, failed or not,
    // so a later remove does not try it again.
    if (error != 0 && first == 0) {
      first = error;
      failedPath = *path;
    }
    path->clear();
  }
  return first;
}

}  // namespace com
