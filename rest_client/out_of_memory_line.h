#pragma once
// The run's last line should memory run out (std::bad_alloc is caught around
// the whole run). It names the result files written so far and the one being
// written, so it holds wherever the memory ran out: "nothing was written"
// only while that is so. Each wording is made before the step it reports,
// since making it afterwards could fail for want of memory too; the steps
// themselves only swap texts.
#include <string>

namespace rest {

class OutOfMemoryLine {
 public:
  // Makes the wordings for writing path; call writing() just before the
  // write and written() once it has succeeded.
  void prepare(const std::string& path);
  void writing() { line_.swap(during_); }
  void written() {
    written_.swap(nextWritten_);
    line_.swap(after_);
  }
  // The line, without its line end.
  const char* line() const;

 private:
  std::string line_;     // empty until the first write starts
  std::string written_;  // the files written, joined by " and "
  std::string during_;
  std::string nextWritten_;
  std::string after_;
};

}  // namespace rest
