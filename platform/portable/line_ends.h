#pragma once
// Turns CR LF into LF in text that arrives in pieces (a pipe read), as a
// text-mode read does: a CR at the end of one piece waits for the next.
#include <cstddef>
#include <string>

namespace plat {

class CrLfToLf {
 public:
  explicit CrLfToLf(std::string& output) : output_(output) {}
  void append(const char* data, size_t size);
  // Writes a CR still held back (the text ended with it).
  void finish();

 private:
  std::string& output_;
  bool pendingCr_ = false;
};

}  // namespace plat
