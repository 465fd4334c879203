#pragma once
// Sets (or removes) one environment variable of the test process for the
// lifetime of the object, and puts back what was there before.
#include <string>

namespace qaro_test {

class ScopedEnvironment {
 public:
  ScopedEnvironment(const std::string& name, const std::string& value);
  // Removes the variable.
  explicit ScopedEnvironment(const std::string& name);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::string previous_;
  bool hadPrevious_;
};

}  // namespace qaro_test
