#include "common/ps_work_files.h"

#include <atomic>

#include "common/ps_streams.h"
#include "plat/environment.h"
#include "plat/fs.h"

namespace com {

namespace {

std::string callSuffix() {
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
  remove(ignored);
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
  if (error != 0) remove(ignored);
  return error;
}

bool PsWorkFiles::valid() const { return output_.valid() && errors_.valid(); }

int PsWorkFiles::start(plat::ChildTree& child, const ChildCommand& command) const {
  return child.start(command.command, command.environment, output_, errors_);
}

int PsWorkFiles::readText(std::string& text, bool withErrors) const {
  std::string output;
  int error = output_.readText(output);
  std::string errors;
  if (error == 0 && withErrors) error = errors_.readText(errors);
  if (error != 0) return error;
  text = psOutputText(output);
  if (withErrors) text += psErrorText(errors);
  return 0;
}

int PsWorkFiles::remove(std::string& failedPath) {
  output_.close();
  errors_.close();
  int first = 0;
  for (std::string* path : {&outputPath_, &errorPath_}) {
    if (path->empty()) continue;
    const int error = plat::removeFile(*path);
    if (error != 0 && first == 0) {
      first = error;
      failedPath = *path;
    }
    path->clear();
  }
  return first;
}

}  // namespace com
