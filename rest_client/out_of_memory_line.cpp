#include "rest_client/out_of_memory_line.h"

namespace rest {

namespace {

constexpr const char* kOutOfMemory = "mgr_rest_collect ran out of memory";
constexpr const char* kBeforeAnyWrite = "mgr_rest_collect ran out of memory; nothing was written";

}  // namespace

void OutOfMemoryLine::prepare(const std::string& path) {
  const std::string done = written_.empty() ? std::string() : " after writing " + written_ + ",";
  // A whole-file write leaves the old file or the new one, never a part.
  during_ = kOutOfMemory + done + " while writing " + path + " (written whole or not at all)";
  nextWritten_ = written_.empty() ? path : written_ + " and " + path;
  after_ = kOutOfMemory + (" after writing " + nextWritten_);
}

const char* OutOfMemoryLine::line() const { return line_.empty() ? kBeforeAnyWrite : line_.c_str(); }

}  // namespace rest
